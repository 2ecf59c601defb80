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
//   run                Planned, Finished,   the run was made in the listed folder,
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

#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "JournalReader.h"

namespace kirabo {

// Whether the journal's run was made in the listed folder. A file system
// mounted again can come back under another device number; its path and the
// folder's inode then still tell.
bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path);

// The run the undo is offered for at start-up, by the table above, or
// nothing: from the journal's head (nothing when there is none), the folder
// listed at `folderPath` (`listedFolder` nothing where it could not be
// told) and the rows listed there.
[[nodiscard]] std::optional<std::string> startupUndoOffer(const std::optional<JournalHead>& head,
                                                          const std::optional<FolderIdentity>& listedFolder,
                                                          const std::string& folderPath,
                                                          const std::vector<std::string>& rows);

}  // namespace kirabo
