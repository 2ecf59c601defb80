/*
 * Guards a folder before its renames and settles the result after them. Identity and lock are both
 * taken from the open descriptor, so they concern the opened folder itself, and the path serves
 * only to name it in errors.
 */
#include "RenameCommon.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kirabo {

FolderIdentity checkListedFolder(const FolderHandle& folder, const ListedFolder& listed)
{
    if (folder.fd() < 0)
        throw AppError(ErrorId::FolderNotOpened, listed.path);
    const std::optional<FolderIdentity> now = folderIdentity(folder.fd());
    // An identity that cannot be read, now or at listing time, counts as a changed folder.
    if (!now || !listed.identity || *now != *listed.identity)
        throw AppError(ErrorId::FolderChanged, listed.path);
    return *now;
}

void takeFolderForRenames(const FolderHandle& folder, const std::string& path)
{
    int taken;
    do
        taken = flock(folder.fd(), LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken != 0 && errno == EWOULDBLOCK)
        throw AppError(ErrorId::FolderBusy, path);
}

RenamesEnd endRenames(const FolderHandle& folder, const RenamePlan& plan, std::size_t reached,
                      const std::vector<char>& failed, const std::function<void()>& markDone)
{
    RenamesEnd end;
    end.atTarget = rowsAtTarget(plan, reached, failed);
    end.stopped = reached < plan.steps.size();
    // A state is written only once the renames it speaks of are on disk.
    if (fsync(folder.fd()) == 0 && !end.stopped) {
        try {
            markDone();
        } catch (const AppError& error) {
            // The renames are already done, so the error is returned with their result instead of
            // replacing it.
            end.journalError = error;
        }
    }
    return end;
}

}  // namespace kirabo
