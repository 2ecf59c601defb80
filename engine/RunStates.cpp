#include "RunStates.h"

namespace kirabo {

bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path)
{
    return header.folderId.inode == listed.inode && (header.folderId.device == listed.device || header.folder == path);
}

std::optional<std::string> startupUndoOffer(const std::optional<JournalHead>& head,
                                            const std::optional<FolderIdentity>& listedFolder,
                                            const std::string& folderPath, const std::vector<std::string>& rows)
{
    if (!head || head->state == RunState::Undone)
        return std::nullopt;
    bool offered = false;
    if (head->format() == JournalFormat::NamesOnly) {
        // Names are all such a journal holds, and its undo goes by them.
        offered = head->state != RunState::Undoing && head->count >= 0
                  && rows.size() == static_cast<std::size_t>(head->count) + 1 && rows.front() == head->firstNewName;
    } else {
        offered = head->hasFolderId && listedFolder && isRecordedFolder(head->header, *listedFolder, folderPath);
    }
    return offered ? std::optional(head->header.id) : std::nullopt;
}

}  // namespace kirabo
