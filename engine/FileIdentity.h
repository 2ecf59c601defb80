#pragma once
// What the journal records to recognise a file and a folder again, beyond
// their names: a rename keeps a file's inode number, size and modification
// time, so an undo can tell the file it moved from another one that took its
// name since. Some file systems hand out inode numbers that do not last (FUSE
// mounts, FAT and exFAT number an inode afresh each time it is read in);
// there only size and modification time identify a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FolderRules.h"  // IdentityBy, and how a folder's files are identified

namespace kirabo {

struct FileIdentity {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;  // modification time
    std::uint32_t nanoseconds = 0;
};

bool operator==(const FileIdentity& a, const FileIdentity& b);

// Where only size and modification time tell files apart: whether `a` and
// `b` could be one file (same size, times within two seconds).
bool looksAlike(const FileIdentity& a, const FileIdentity& b);

// Whether `found` is the recorded file.
bool isSameFile(const FileIdentity& recorded, const FileIdentity& found, IdentityBy by);

// An entry as it is now: its identity, and what tells two names of one file.
struct EntryStatus {
    FileIdentity identity;
    std::uint64_t device = 0;
    std::uint64_t links = 0;
};
// The entry `name` of the folder (a link itself, not what it points to).
std::optional<EntryStatus> entryStatus(int folderFd, const std::string& name);

// Where inode numbers do not last, what tells apart files of one size and
// time, and recognises a file whose time the driver set anew when renaming
// it: a hash of the file's first and last bytes (8 KiB of each; the whole of
// a smaller file), or of what a symbolic link leads to. Nothing where the
// entry is gone, is neither a file nor a link, or cannot be read.
using ContentPrint = std::uint64_t;
std::optional<ContentPrint> contentPrint(int folderFd, const std::string& name);
// What tells apart files whose prints agree (a scan's white margins, a
// recording's silence, a copy of a photo): a hash of all of the file's
// bytes, or of what a symbolic link leads to. Read only for such files.
std::optional<ContentPrint> wholeContentHash(int folderFd, const std::string& name);
// Whether the print of a file of `size` bytes reads all of it: then it is
// the file's whole hash as well, and nothing more is read.
constexpr bool printReadsWholeFile(std::uint64_t size) { return size <= 16 * 1024; }
std::string contentPrintText(ContentPrint print);  // 16 hexadecimal digits
std::optional<ContentPrint> parseContentPrint(std::string_view text);

// "inode:size:seconds.nanoseconds", as the journal keeps it.
std::string identityText(const FileIdentity& identity);
void appendIdentityText(std::string& out, const FileIdentity& identity);
std::optional<FileIdentity> parseIdentity(std::string_view text);

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> folderIdentity(int folderFd);
std::string folderIdentityText(const FolderIdentity& identity);  // "device:inode"
std::optional<FolderIdentity> parseFolderIdentity(std::string_view text);

}  // namespace kirabo
