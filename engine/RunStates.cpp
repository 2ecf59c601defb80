/*
 * Decides whether a journal's run can be offered for undo in the folder now listed.
 * startupUndoOffer first drops runs already undone, then tests by journal format: listed names
 * alone, or the folder's identity through isRecordedFolder. That function calls its callback only
 * where inode numbers do not last, so files are examined only after the cheap comparisons pass.
 */
#include "RunStates.h"

#include "PlainName.h"

namespace kirabo {

bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path,
                      bool identityLasts, const std::function<bool()>& holdsRunsFiles)
{
    const bool samePath = header.folder == path;
    // The same path is not enough: a folder recreated there with another inode is refused.
    // Recorded device 5, inode 90 against listed device 7, inode 90 passes only if the path is
    // unchanged.
    if (identityLasts)
        return header.folderId.inode == listed.inode && (header.folderId.device == listed.device || samePath);
    return (samePath || header.folderId == listed) && holdsRunsFiles();
}

bool holdsRunsFiles(int folderFd, const JournalRecord& record)
{
    for (std::size_t i = 0; i < record.oldNames.size() && i < record.identities.size(); ++i) {
        const std::optional<FileIdentity> identity = record.identities[i];
        // A row whose name stayed the same proves nothing about the run, and one without an
        // identity cannot be recognised.
        if (!identity || record.oldNames[i] == record.newNames[i])
            continue;
        const std::optional<ContentPrint> print = record.contentPrint(i);
        for (const NameList* names :
             {&record.newNames, &record.oldNames, &record.temporaryNames, &record.undoTemporaryNames}) {
            const std::string_view name = i < names->size() ? (*names)[i] : std::string_view();
            if (!isPlainName(name))
                continue;
            const std::string entry(name);
            const std::optional<EntryStatus> status = entryStatus(folderFd, entry);
            // Comparing sizes first spares reading the content of files that cannot match.
            if (!status || status->identity.size != identity->size)
                continue;
            // A driver may set a file's time anew when it renames it: the
            // print, where there is one, tells the file without its time.
            if (print ? contentPrint(folderFd, entry) == print
                      : isSameFile(*identity, status->identity, IdentityBy::Content))
                return true;
        }
    }
    return false;
}

std::optional<std::string> startupUndoOffer(const std::optional<JournalHead>& head,
                                            const std::optional<FolderIdentity>& listedFolder,
                                            const std::string& folderPath, const std::vector<std::string>& rows,
                                            bool identityLasts, const std::function<bool()>& holdsRunsFiles)
{
    if (!head || head->state == RunState::Undone)
        return std::nullopt;
    bool offered = false;
    // A count of 4 needs five listed rows. Refusing negative counts also keeps front() valid: -1
    // would wrap round to match an empty list.
    if (head->format() == JournalFormat::NamesOnly) {
        // Names are all such a journal holds, and its undo goes by them.
        offered = head->state != RunState::Undoing && head->count >= 0
                  && rows.size() == static_cast<std::size_t>(head->count) + 1 && rows.front() == head->firstNewName;
    } else {
        offered = head->hasFolderId && listedFolder
                  && isRecordedFolder(head->header, *listedFolder, folderPath, identityLasts, holdsRunsFiles);
    }
    return offered ? std::optional(head->header.id) : std::nullopt;
}

}  // namespace kirabo
