#pragma once
// What each state of the journal means (JournalFormat.h), and when the undo
// is offered at start-up.
//
// How a run stays undoable, whatever stops it. No step ever replaces a file
// (renameWithoutReplacing); a cycle steps one file aside to a temporary name
// "kirabo-tmp-<n>-<name>", recorded in the journal before it is taken.
//
//   step                                  journal state after it   if the program dies here
//   ------------------------------------  -----------------------  -----------------------------------
//   1 record every row with its file's    Planned                  nothing moved; the undo, offered at
//     identity (temp + fsync + rename                              start-up, finds every file at home
//     + fsync of the journal's folder)
//   2 rename, row by row (Esc or closing  Planned                  some files moved, one may sit at a
//     stops between two renames)                                   temporary name or under two names
//                                                                  (link + unlink cut short); the undo
//                                                                  finds each by identity
//   3 fsync the working folder, then      Finished                 the run is whole; the undo is
//     write Finished in place                                      offered when the folder still looks
//                                                                  like its result
//   4 undo: save Undoing with its own     Undoing                  as in 2, offered again and taken up
//     temporary names (fsync), then                                where it stopped
//     rename back
//   5 fsync the working folder, then      Undone                   nothing is offered: undo done is
//     write Undone in place                                        undo gone
//
// Each state is saved only once the renames it speaks of are on disk, so
// after a power cut the journal never claims more than the folder holds.
// Planned and Undoing are on disk before the first rename; Finished and
// Undone are sent to the disk without waiting: lost to a power cut, the
// state before them stands, and the undo is offered as for one cut short.
// The undo moves a file only when the file at the name it looks at is the
// recorded file (inode, size and time; where inode numbers do not last, size
// and time, a print of its content where those do not tell, and a hash of
// all of it where prints agree); any other row is counted, never guessed at.
// Files identical in every byte are interchangeable: each fills one of their
// old names, none is given two rows, none is left at a temporary name.
//
// At start-up, the undo of the journal's run is offered (startupUndoOffer):
//
//   journal's format   its state            offered when
//   -----------------  -------------------  -------------------------------------------
//   run                Planned, Finished,   the run was made in the listed folder
//                                           (isRecordedFolder),
//                      Undoing              whatever the folder looks like now (a file
//                                           added or removed, rows that failed, names
//                                           not listed): the undo moves only the files
//                                           it recognises
//   names-only         none, Planned,       the listed rows still look like the run's
//                      Finished             result: as many as recorded, the first one
//                                           the recorded first new name
//   names-only         Undoing              never: an undo by names alone is not
//                                           taken up again
//   either             Undone               never: undo done is undo gone

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "JournalReader.h"

namespace kirabo {

// Whether the journal's run was made in the folder `listed` at `path`.
// A disk mounted again can come back under another device number. Where a
// folder's inode number lasts across mounts (`identityLasts`), that and the
// device number or the path tell. Elsewhere (an SD card through FUSE, FAT,
// exFAT, a share reconnected) numbers are handed out afresh at each mount,
// and another card in the same slot may get the very same: there the path
// (or the identity) and the run's own files tell, `holdsRunsFiles` asked
// only then.
bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path,
                      bool identityLasts, const std::function<bool()>& holdsRunsFiles);

// Whether any file the run moved is found in the folder open as `folderFd`
// at one of the names its row records, as the row recorded it (size and
// time, or the print of its content where one was recorded).
bool holdsRunsFiles(int folderFd, const JournalRecord& record);

// The run the undo is offered for at start-up, by the table above, or
// nothing: from the journal's head (nothing when there is none), the folder
// listed at `folderPath` (`listedFolder` nothing where it could not be
// told; `identityLasts` and `holdsRunsFiles` as for isRecordedFolder) and
// the rows listed there.
[[nodiscard]] std::optional<std::string> startupUndoOffer(const std::optional<JournalHead>& head,
                                                          const std::optional<FolderIdentity>& listedFolder,
                                                          const std::string& folderPath,
                                                          const std::vector<std::string>& rows, bool identityLasts,
                                                          const std::function<bool()>& holdsRunsFiles);

}  // namespace kirabo
