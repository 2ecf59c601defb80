#include "FolderAccess.h"

#include <sys/stat.h>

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

AppError folderAccessError(const std::string& folder, int error, std::optional<std::uint64_t> listedDevice)
{
    AppError plain = folderAccessError(folder, error);
    if (plain.id() != ErrorId::FolderNotFound || !listedDevice)
        return plain;
    // The nearest folder of the path that is still there: on the listed
    // file system where only the folder went, on another where the drive
    // went with it (the folder it was mounted on, or the one above that).
    std::string path = folder;
    while (path.size() > 1) {
        if (path.back() == '/')
            path.pop_back();
        path.erase(path.find_last_of('/') + 1);
        struct stat found {};
        if (::stat(path.c_str(), &found) == 0)
            return std::uint64_t(found.st_dev) == *listedDevice ? plain : AppError(ErrorId::FolderDriveGone, folder);
    }
    return plain;
}

}  // namespace kirabo
