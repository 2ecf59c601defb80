// The run and the undo rename in the order the folder yields its entries
// where the plan leaves them free. Whatever that order, a folder full of
// chains, cycles, blocked and clashing targets must end exactly as it does
// when the renames go in row order, and the undo must put it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "DirectorySearch.h"
#include "ListedFolder.h"
#include "FileIdentity.h"
#include "NamePlan.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"
#include "RenameRun.h"
#include "RenameUndo.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::RenameFolder;

namespace {

// The folder as the listing saw it with `rows`, which the run and the undo check.
ListedFolder listedAs(const RenameFolder& folder, const std::vector<std::string>& rows,
                      const std::unordered_set<std::string>& unlisted = {}, bool ignoresCase = false,
                      std::vector<std::uint32_t> folderOrder = {})
{
    const FolderHandle handle(folder.folder);
    ListedFolder listed;
    listed.path = folder.folder;
    listed.rows = rows;
    listed.identity = folderIdentity(handle.fd());
    listed.folderOrder = std::move(folderOrder);
    listed.unlistedNames = unlisted;
    listed.ignoresCase = ignoresCase;
    return listed;
}

std::vector<std::uint32_t> shuffledIndices(std::size_t count, std::mt19937& random)
{
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

// A folder's listing as the window shows it sorted by name.
std::vector<std::string> sortedListing(const std::string& folder)
{
    std::vector<std::string> files = searchFolder(folder).files;
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    return files;
}

TEST(FolderOrder, RunAndUndoEndAsInRowOrderWhateverTheFolderOrder)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const bool ignoresCase = seed % 4 == 0;

        // Sources and targets drawn from one small pool of names, so rows
        // wait for one another in chains, close cycles, meet hidden entries
        // that never move, and now and then claim one target twice.
        const int poolSize = std::uniform_int_distribution<int>(2, 14)(random);
        auto poolName = [&](bool otherCase) {
            const int n = std::uniform_int_distribution<int>(0, poolSize - 1)(random);
            return std::string(otherCase ? "F" : "f") + std::to_string(n) + ".jpg";
        };
        std::vector<std::string> before;
        for (int i = 0; i < poolSize; ++i)
            if (random() % 4 != 0)
                before.push_back("f" + std::to_string(i) + ".jpg");
        if (before.empty())
            continue;
        std::shuffle(before.begin(), before.end(), random);
        std::vector<std::string> after;
        for (std::size_t i = 0; i < before.size(); ++i)
            after.push_back(random() % 5 == 0 ? "new" + std::to_string(i) + ".jpg"
                                              : poolName(ignoresCase && random() % 3 == 0));
        std::vector<std::string> hidden;
        if (const std::string name = poolName(false);
            random() % 3 == 0 && std::find(before.begin(), before.end(), name) == before.end())
            hidden.push_back(name);

        RenameFolder inRows, inFolderOrder;
        for (RenameFolder* folder : {&inRows, &inFolderOrder}) {
            for (const std::string& name : before)
                folder->makeFiles({name}, " #" + name);
            for (const std::string& name : hidden)
                folder->makeFolder(name);
        }
        const std::unordered_set<std::string> unlisted(hidden.begin(), hidden.end());
        const FolderSnapshot original = inRows.snapshot();

        const RunResult rowRun = performRun(listedAs(inRows, before, unlisted, ignoresCase), after, inRows.journal,
                                            WorkControl{});
        const std::vector<std::uint32_t> runOrder = shuffledIndices(before.size(), random);
        const RunResult folderRun = performRun(listedAs(inFolderOrder, before, unlisted, ignoresCase, runOrder),
                                               after, inFolderOrder.journal, WorkControl{});
        const FolderSnapshot renamed = inRows.snapshot();
        EXPECT_EQ(inFolderOrder.snapshot(), renamed) << kirabo::test::differences(inFolderOrder.snapshot(), renamed);
        EXPECT_EQ(folderRun.failed, rowRun.failed);
        EXPECT_EQ(folderRun.renamed, rowRun.renamed);

        const std::vector<std::string> listed = sortedListing(inRows.folder);
        const UndoResult rowUndo = performUndo(listedAs(inRows, listed, unlisted, ignoresCase), rowRun.runId,
                                               inRows.journal, WorkControl{});
        const UndoResult folderUndo = performUndo(
            listedAs(inFolderOrder, listed, unlisted, ignoresCase, shuffledIndices(listed.size(), random)),
            folderRun.runId, inFolderOrder.journal, WorkControl{});
        EXPECT_EQ(inRows.snapshot(), original) << kirabo::test::differences(inRows.snapshot(), original);
        EXPECT_EQ(inFolderOrder.snapshot(), original)
            << kirabo::test::differences(inFolderOrder.snapshot(), original);
        EXPECT_EQ(folderUndo.failed, rowUndo.failed);
        if (HasFailure())
            break;
    }
}

// An order that does not fit the rows (a listing of another size, a row
// named twice) is not followed: the run goes in row order and completes,
// with every file it moves recorded for its undo.
TEST(FolderOrder, AnOrderThatDoesNotFitTheRowsIsIgnored)
{
    const std::vector<std::string> before = {"a.jpg", "b.jpg", "c.jpg"};
    const std::vector<std::string> after = {"b.jpg", "c.jpg", "d.jpg"};  // one chain, last row first
    const std::vector<std::vector<std::uint32_t>> orders = {{0, 1}, {0, 0, 1}, {0, 1, 7}};
    for (const auto& order : orders) {
        RenameFolder folder;
        folder.makeFiles(before);
        const RunResult result = performRun(listedAs(folder, before, {}, false, order), after, folder.journal,
                                            WorkControl{});
        EXPECT_EQ(result.renamed, 3u);
        EXPECT_EQ(folder.snapshot(), (FolderSnapshot{{"b.jpg", "a.jpg contents"},
                                                     {"c.jpg", "b.jpg contents"},
                                                     {"d.jpg", "c.jpg contents"}}));
        const UndoResult undo =
            performUndo(listedAs(folder, after, {}, false, order), result.runId, folder.journal, WorkControl{});
        EXPECT_EQ(undo.failures, 0u);
        EXPECT_EQ(folder.snapshot(), (FolderSnapshot{{"a.jpg", "a.jpg contents"},
                                                     {"b.jpg", "b.jpg contents"},
                                                     {"c.jpg", "c.jpg contents"}}));
    }
}

} // namespace
