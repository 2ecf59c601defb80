#include "FolderAccess.h"

#include <cerrno>

namespace kirabo {

AppError folderAccessError(const std::string& folder, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return AppError(ErrorId::FolderNotFound, folder);
    case EACCES:
    case EPERM:
        return AppError(ErrorId::FolderNoPermission, folder);
    default:
        return AppError(ErrorId::FolderNotReadable, folder, error);
    }
}

}  // namespace kirabo
