/*
 * Takes a journal's folder for the listed one when inodes agree, plus device or path.
 */
#include "ListedFolder.h"

#include "Journal.h"

namespace kirabo {

bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path)
{
    return header.folderId.inode == listed.inode && (header.folderId.device == listed.device || header.folder == path);
}

} // namespace kirabo
