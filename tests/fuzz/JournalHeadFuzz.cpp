// libFuzzer target for the start-up check's reader: whatever bytes are found
// on disk, the journal's head reads as the whole file does, its state and
// header as the undo's reader finds them, its count and first new name as
// the profile reads them.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "AppError.h"
#include "IniFile.h"
#include "Journal.h"

namespace {

std::string scratchFolder()
{
    static const std::string folder = [] {
        if (const char* given = std::getenv("KIRABO_FUZZ_SCRATCH"))
            return std::string(given);
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kirabo-fuzz-XXXXXX" : "/tmp/kirabo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "head and whole file differ: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFolder() + "/journal.ini";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();

    const char* const fallback = "\x01";
    const std::optional<kirabo::JournalHead> head = kirabo::readJournalHead(path, fallback);
    kirabo::JournalRecord whole;
    try {
        whole = kirabo::readJournal(path);
    } catch (const kirabo::AppError&) {
        return 0;  // more names than can be held: the undo refuses it, whatever the head says
    }
    const kirabo::IniFile profile(path);
    if (!head) {
        check(!whole.state, "a state only the whole file has");
        check(!profile.contains("ItemCount", "Count"), "a count only the whole file has");
        check(!profile.contains("NewName", "Name0"), "a first new name only the whole file has");
        return 0;
    }
    check(head->state == whole.state, "state");
    check(head->header.id == whole.header.id, "run");
    check(head->header.folder == whole.header.folder, "folder");
    check(head->hasFolderId == whole.hasFolderId, "folder identity recorded");
    check(!head->hasFolderId || head->header.folderId == whole.header.folderId, "folder identity");
    check(head->header.identityBy == whole.header.identityBy, "identity by");
    check(head->recordsIdentities == whole.recordsIdentities, "records identities");
    check(head->count == profile.readNumber("ItemCount", "Count", 0), "count");
    check(head->firstNewName == profile.readText("NewName", "Name0", fallback), "first new name");
    return 0;
}
