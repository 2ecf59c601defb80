// libFuzzer target for the start-up check's reader: whatever bytes are found
// on disk, the journal's head reads as the whole file does, its state and
// header as the undo's reader finds them, its count and first new name as
// the profile reads them. A difference stops it as "broken: WHAT".

#include <cstdint>
#include <optional>
#include <string>

#include "AppError.h"
#include "FuzzFiles.h"
#include "IniFile.h"
#include "Journal.h"

using kirabo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = kirabo::fuzz::scratchFolder() + "/journal.ini";
    kirabo::fuzz::putFile(path, data, size);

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
