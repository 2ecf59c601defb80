#pragma once
// What the run and the undo share: the folder they act in, checked to be the
// one listed; the look-ups they split between two threads; and the tail both
// end with, once their renames are done.

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "AppError.h"
#include "DirHandle.h"
#include "FileIdentity.h"
#include "ListedFolder.h"
#include "RenameNoReplace.h"
#include "RenameOrder.h"

namespace kirabo {

// The folder opened as `folder`, when it is still the one `listed` saw; an
// AppError FolderNotOpened or FolderChanged otherwise.
FolderIdentity checkListedFolder(const FolderHandle& folder, const ListedFolder& listed);

// Takes the folder open as `folder` for one run or undo at a time, among
// every window and process of the program, for as long as it stays open:
// a lock on the folder itself, never a file in it. An AppError FolderBusy
// naming `path` where another one holds it. Where the file system keeps no
// such locks, the folder is taken without one.
void takeFolderForRenames(const FolderHandle& folder, const std::string& path);

// From how many entries looking at them is shared between two threads.
inline constexpr std::size_t twoHalvesFrom = 4096;

// Gives the memory of `values` back, where `values = {}` would only empty it.
template <typename Values> void release(Values& values) { values = Values(); }

// Looks at entries [0, count) of the folder open as `folderFd`, by
// `work(fd, begin, end)`, in two halves at once when there is enough to
// share: most of the time of looking at many entries of one folder goes to
// finding each, which two processors do side by side. The second half looks
// through an opening of the folder of its own: two threads finding names
// through one opening wait on each other for it.
template <typename Work> void inTwoHalves(int folderFd, std::size_t count, const Work& work)
{
    if (count < twoHalvesFrom) {
        work(folderFd, std::size_t{0}, count);
        return;
    }
    const int ownFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const FdCloser own(ownFd);
    const std::size_t half = count / 2;
    std::exception_ptr otherError;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                work(ownFd >= 0 ? ownFd : folderFd, half, count);
            } catch (...) {
                otherError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        work(folderFd, std::size_t{0}, count);  // no second thread to be had: this one does it all
        return;
    }
    try {
        work(folderFd, std::size_t{0}, half);
    } catch (...) {
        other.join();  // the other half uses what the caller is about to drop
        throw;
    }
    other.join();
    if (otherError)
        std::rethrow_exception(otherError);
}

// How the renames of a run or an undo ended.
struct RenamesEnd {
    std::size_t atTarget = 0;  // rows now under their target names
    bool stopped = false;      // stopped on request before every step was taken
    // The journal's closing mark could not be saved; the journal still
    // undoes what was done exactly.
    std::optional<AppError> journalError;
};

// The tail of a run and of an undo, whose renames reached step `reached`
// of `plan`: the folder is synced, and only then, where every step was
// taken, the journal's closing state is saved by `markDone`. One that
// could not be synced or was stopped keeps the state before it, which its
// undo takes up.
RenamesEnd endRenames(const FolderHandle& folder, const RenamePlan& plan, std::size_t reached,
                      const std::vector<char>& failed, const std::function<void()>& markDone);

// Where only size and time tell files apart: the rows whose file could be
// taken for another row's (same size, times within two seconds), among the
// rows `identityOf` gives an identity. One flag per row. Where a rename
// keeps a file's time, the run prints the content of these rows alone.
template <typename IdentityOf> std::vector<char> alikeRows(std::size_t rows, const IdentityOf& identityOf)
{
    std::vector<char> alike(rows, 0);
    std::vector<std::uint32_t> known;
    for (std::size_t i = 0; i < rows; ++i)
        if (identityOf(i))
            known.push_back(static_cast<std::uint32_t>(i));
    const auto key = [&](std::uint32_t i) {
        const FileIdentity id = *identityOf(i);
        return std::tuple(id.size, id.seconds, id.nanoseconds);
    };
    std::sort(known.begin(), known.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    for (std::size_t k = 1; k < known.size(); ++k)
        if (looksAlike(*identityOf(known[k - 1]), *identityOf(known[k])))
            alike[known[k - 1]] = alike[known[k]] = 1;
    return alike;
}

// Among the rows `printOf` gives a file's size and print: those whose
// size and print another row shares, whatever their times (a driver may set
// a file's time anew at each rename). One flag per row. Only these files are
// read whole, by the run to tell them apart and by the undo to find them.
template <typename PrintOf> std::vector<char> twinRows(std::size_t rows, const PrintOf& printOf)
{
    std::vector<char> twins(rows, 0);
    std::vector<std::tuple<std::uint64_t, ContentPrint, std::uint32_t>> printed;
    for (std::size_t i = 0; i < rows; ++i)
        if (const auto print = printOf(i))
            printed.emplace_back(print->first, print->second, static_cast<std::uint32_t>(i));
    std::sort(printed.begin(), printed.end());
    for (std::size_t k = 1; k < printed.size(); ++k)
        if (std::get<0>(printed[k - 1]) == std::get<0>(printed[k])
            && std::get<1>(printed[k - 1]) == std::get<1>(printed[k]))
            twins[std::get<2>(printed[k - 1])] = twins[std::get<2>(printed[k])] = 1;
    return twins;
}

}  // namespace kirabo
