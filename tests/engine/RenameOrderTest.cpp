// Ordering a set of renames in one folder: every case is carried out on a
// real folder, checked by contents, then undone with the reversed pairs.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "DirectorySearch.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"
#include "RenameOrder.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::RenameFolder;

namespace {

// Checks planning and performing together by running renames on real temporary folders and
// comparing names with contents. Each plan starts from a listing read off the disk, so a test must
// create its files before it plans. The table test renames forward, compares the whole folder,
// then swaps the two lists to undo. The plan tests look at the steps, refusals and temporary names
// themselves, and one of them also performs its plan.
RenamePlan planIn(const RenameFolder& folder, const std::vector<std::string>& from,
                  const std::vector<std::string>& to)
{
    FolderEntries entries = searchFolder(folder.folder);
    const std::unordered_set<std::string> others(entries.others.begin(), entries.others.end());
    // The argument for ignoring case is left out here, and names are then compared byte for byte.
    return planRenames(from, to, entries.files, others);
}

// Plans and performs from -> to in `folder`; returns one flag per failed row.
std::vector<char> renameAll(const RenameFolder& folder, const std::vector<std::string>& from,
                            const std::vector<std::string>& to, RenamePlan* planOut = nullptr)
{
    RenamePlan plan = planIn(folder, from, to);
    // The flags start with the rows the plan refused, and the same vector goes through the run, so
    // the result covers refusals and failures alike.
    std::vector<char> failed = refusedFlags(plan, from.size());
    // The renames work through this handle's descriptor, so it has to stay alive until they are
    // done.
    const FolderHandle handle(folder.folder);
    // Nothing stops it, so it gets through every step.
    EXPECT_EQ(performRenames(handle.fd(), from, to, plan, 0, plan.steps.size(), failed), plan.steps.size());
    if (planOut)
        *planOut = std::move(plan);
    return failed;
}

// Turns flags into row numbers in rising order: {0, 1, 1} becomes {1, 2}. Lists compared with the
// result must be written in that order.
std::vector<std::size_t> rowsSet(const std::vector<char>& flags)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            rows.push_back(i);
    return rows;
}

// One row of the table. `expected` must name every entry left in the folder, untouched ones too,
// because it is compared with a full snapshot.
struct OrderCase {
    const char* what;
    std::vector<std::string> files;    // each holds its own name
    std::vector<std::string> folders;  // entries that are not files of the set
    // Parallel lists: from[i] is to become to[i], and i is the row number used in failedRows.
    std::vector<std::string> from, to;
    // After the run: name -> the original file whose contents it holds.
    std::map<std::string, std::string> expected;
    // In rising order, as rowsSet gives them.
    std::vector<std::size_t> failedRows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase; a failing case is then reported by its description.
void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.what;
}

// 255 bytes is the usual limit for one file name. Putting the 13 bytes of "kirabo-tmp-1-" before
// it would give 268, so the swap only works if the temporary name is shortened. Both strings must
// be defined before the table, which copies them when it is initialized.
const std::string longA(255, 'a');
const std::string longB(255, 'b');

const std::vector<OrderCase> orderCases = {
    {"swap through a temporary, beside a file named like one",
     {"a.txt", "b.txt", "kirabo-tmp-1-a.txt"}, {},
     {"a.txt", "b.txt"}, {"b.txt", "a.txt"},
     {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"kirabo-tmp-1-a.txt", "kirabo-tmp-1-a.txt"}}, {}},
    {"three-cycle and an independent row",
     {"a", "b", "c", "d"}, {},
     {"a", "b", "c", "d"}, {"b", "c", "a", "e"},
     {{"b", "a"}, {"c", "b"}, {"a", "c"}, {"e", "d"}}, {}},
    {"shift up: each waits for the next to move",
     {"file01", "file02", "file03"}, {},
     {"file01", "file02", "file03"}, {"file02", "file03", "file04"},
     {{"file02", "file01"}, {"file03", "file02"}, {"file04", "file03"}}, {}},
    {"shift down",
     {"file02", "file03", "file04"}, {},
     {"file02", "file03", "file04"}, {"file01", "file02", "file03"},
     {{"file01", "file02"}, {"file02", "file03"}, {"file03", "file04"}}, {}},
    {"case-only change",
     {"a.JPG", "b.jpg"}, {},
     {"a.JPG", "b.jpg"}, {"a.jpg", "B.JPG"},
     {{"a.jpg", "a.JPG"}, {"B.JPG", "b.jpg"}}, {}},
    {"first row waits for the second (b.jpg, new00.jpg)",
     {"b.jpg", "new00.jpg"}, {},
     {"b.jpg", "new00.jpg"}, {"new00.jpg", "new01.jpg"},
     {{"new00.jpg", "b.jpg"}, {"new01.jpg", "new00.jpg"}}, {}},
    {"targets held by a folder and a hidden file are refused",
     {"a", "b", "c", ".h"}, {"NEW01"},
     {"a", "b", "c"}, {"NEW00", "NEW01", ".h"},
     {{"NEW00", "a"}, {"b", "b"}, {"c", "c"}, {".h", ".h"}, {"NEW01", "<folder>"}}, {1, 2}},
    {"duplicate target: the first row keeps it",
     {"a", "b"}, {},
     {"a", "b"}, {"c", "c"},
     {{"c", "a"}, {"b", "b"}}, {1}},
    {"names that are not plain are never used",
     {"a", "b", "c", "d", "e"}, {},
     {"a", "b", "c", "d", "e"}, {"../a", "x/y", "", ".", ".."},
     {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}}, {0, 1, 2, 3, 4}},
    {"a line break is not a plain name",
     {"a"}, {},
     {"a"}, {"x\ny"},
     {{"a", "a"}}, {0}},
    {"a source that is not in the folder fails alone",
     {"a"}, {},
     {"ghost", "a"}, {"z", "b"},
     {{"b", "a"}}, {0}},
    {"a row repeating an earlier pair is done once; another way for the same file fails",
     {"a", "p"}, {},
     {"a", "a", "p", "p"}, {"b", "b", "q", "r"},
     {{"b", "a"}, {"q", "p"}}, {3}},
    {"a row waiting on a refused row fails without harm",
     {"a", "b", "c"}, {"x"},
     {"a", "b"}, {"b", "x"},
     {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"x", "<folder>"}}, {0, 1}},
    {"swap of names at the longest length",
     {longA, longB}, {},
     {longA, longB}, {longB, longA},
     {{longA, longB}, {longB, longA}}, {}},
};

class RenameOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RenameOrderTest, EndsAsPlannedAndUndoesExactly)
{
    const OrderCase& c = GetParam();
    RenameFolder folder;
    folder.makeFiles(c.files, "");
    for (const std::string& name : c.folders)
        folder.makeFolder(name);
    // Serves twice: as the source of the expected contents and as the state the undo must bring
    // back.
    const FolderSnapshot original = folder.snapshot();

    const std::vector<char> failed = renameAll(folder, c.from, c.to);

    FolderSnapshot expected;
    // A source that names an original entry stands for that entry's contents; other text is taken
    // literally. That is how "<folder>" matches what a snapshot records for a folder.
    for (const auto& [name, source] : c.expected)
        expected[name] = original.count(source) ? original.at(source) : source;
    EXPECT_EQ(folder.snapshot(), expected);
    EXPECT_EQ(rowsSet(failed), c.failedRows);
    // Nothing leaves the folder, whatever the names say.
    EXPECT_FALSE(std::filesystem::exists(folder.root + "/a"));

    // The returned flags are ignored because rows that failed forward may fail again. With a and b
    // both sent to c, the way back has c going to a and to b: the first row restores a, and b
    // never moved.
    renameAll(folder, c.to, c.from);
    EXPECT_EQ(folder.snapshot(), original);
}

// Test names may hold only letters, digits and underscores, so the index is used instead of the
// description.
INSTANTIATE_TEST_SUITE_P(Cases, RenameOrderTest, ::testing::ValuesIn(orderCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RenameOrderPlan, CyclesCloseLastAndChainsGoFromTheirFreeEnd)
{
    RenameFolder folder;
    folder.makeFiles({"a", "b", "f1", "f2"});
    const std::vector<std::string> from = {"a", "b", "f1", "f2"};
    const std::vector<std::string> to = {"b", "a", "f2", "f3"};
    const RenamePlan plan = planIn(folder, from, to);

    std::vector<std::pair<std::size_t, RenameStep::Kind>> steps;
    for (const RenameStep& step : plan.steps)
        steps.emplace_back(step.row, step.kind);
    // f3 is free, so row 3 goes first and frees f2 for row 2. Then a steps aside, b takes its
    // name, and a leaves its temporary name for b.
    EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, RenameStep::Kind>>{
                         {3, RenameStep::Direct},
                         {2, RenameStep::Direct},
                         {0, RenameStep::IntoTemporary},
                         {1, RenameStep::Direct},
                         {0, RenameStep::OutOfTemporary}}));
    // Counted from zero: steps 0 to 3 come before the first move out of a temporary name.
    EXPECT_EQ(plan.firstClosingStep, 4u);
    // Indexed by row, and empty for a row that needs no temporary name.
    EXPECT_EQ(plan.temporaryNames[0], "kirabo-tmp-1-a");
    EXPECT_TRUE(plan.temporaryNames[1].empty());
}

TEST(RenameOrderPlan, TemporaryNameAvoidsEveryNameOfTheSetAndStaysWithinTheLimit)
{
    RenameFolder folder;
    folder.makeFiles({"x", "y", "kirabo-tmp-1-x"});
    folder.makeFolder("kirabo-tmp-2-x");
    const std::vector<std::string> from = {"x", "y", "kirabo-tmp-1-x"};
    const std::vector<std::string> to = {"y", "x", "kirabo-tmp-3-x"};
    const RenamePlan plan = planIn(folder, from, to);
    // Number 1 is a file of the set, 2 is a folder and 3 is a target not yet on disk, so 4 is the
    // first one free.
    EXPECT_EQ(plan.temporaryNames[0], "kirabo-tmp-4-x");

    // A long multibyte name: the temporary is cut whole characters short.
    std::string wide;
    // Ends at exactly 255 bytes, which is 85 characters of three bytes.
    while (wide.size() + 3 <= 255)
        wide += "\xE3\x81\x82";  // あ
    RenameFolder other;
    other.makeFiles({wide, "z"});
    const RenamePlan longPlan = planIn(other, {wide, "z"}, {"z", wide});
    const std::string& temporary = longPlan.temporaryNames[0];
    EXPECT_LE(temporary.size(), 255u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(temporary.rfind("kirabo-tmp-1-", 0), 0u);
    // After the 13-byte prefix 242 bytes remain, room for 80 whole characters. A remainder here
    // would mean that one was split.
    EXPECT_EQ((temporary.size() - std::string("kirabo-tmp-1-").size()) % 3, 0u);
}

} // namespace

namespace {

// Keeps the order of the steps, since that order is what the tests compare.
std::vector<std::pair<std::size_t, RenameStep::Kind>> stepsOf(const RenamePlan& plan)
{
    std::vector<std::pair<std::size_t, RenameStep::Kind>> steps;
    for (const RenameStep& step : plan.steps)
        steps.emplace_back(step.row, step.kind);
    return steps;
}

// On a folder that ignores case, names are compared as it compares them:
// a target held under another spelling waits for its holder or is refused,
// and a change of case only passes through a temporary name.
TEST(RenameOrderPlan, FolderIgnoringCaseComparesNamesFolded)
{
    RenameFolder folder;
    folder.makeFiles({"a.jpg", "new01.JPG", "Photo00.jpg", "b.jpg"});
    folder.makeFolder("SUB");
    FolderEntries entries = searchFolder(folder.folder);
    const std::unordered_set<std::string> others(entries.others.begin(), entries.others.end());
    const std::vector<std::string> from = {"a.jpg", "new01.JPG", "Photo00.jpg", "b.jpg"};
    const std::vector<std::string> to = {"NEW01.jpg", "NEW02.JPG", "photo00.jpg", "sub"};

    const RenamePlan plan = planRenames(from, to, entries.files, others, true);
    // NEW01.jpg is held by new01.JPG, so row 1 moves away before row 0. Row 2 changes only case
    // and takes two steps. Row 3 wants the name of the folder SUB and gets no step.
    EXPECT_EQ(stepsOf(plan), (std::vector<std::pair<std::size_t, RenameStep::Kind>>{
                                 {1, RenameStep::Direct},
                                 {0, RenameStep::Direct},
                                 {2, RenameStep::IntoTemporary},
                                 {2, RenameStep::OutOfTemporary}}));
    EXPECT_EQ(plan.refusedRows, (std::vector<std::size_t>{3}));

    // Byte for byte, the same set has no order to keep and nothing to refuse.
    const RenamePlan bytewise = planRenames(from, to, entries.files, others, false);
    EXPECT_TRUE(bytewise.refusedRows.empty());
    EXPECT_FALSE(bytewise.hasTemporaries());

    // The folded plan also comes out right on this folder.
    std::vector<char> failed = refusedFlags(plan, from.size());
    const FolderHandle handle(folder.folder);
    // Nothing stops it, so it gets through every step.
    EXPECT_EQ(performRenames(handle.fd(), from, to, plan, 0, plan.steps.size(), failed), plan.steps.size());
    EXPECT_EQ(rowsSet(failed), (std::vector<std::size_t>{3}));
    // b.jpg keeps its name because its row was refused.
    EXPECT_EQ(folder.snapshot(), (FolderSnapshot{{"NEW01.jpg", "a.jpg contents"},
                                                 {"NEW02.JPG", "new01.JPG contents"},
                                                 {"photo00.jpg", "Photo00.jpg contents"},
                                                 {"b.jpg", "b.jpg contents"},
                                                 {"SUB", "<folder>"}}));
}

// Two new names that are one name to the folder: the second is refused, and
// so is the row waiting for its source.
TEST(RenameOrderPlan, CaseVariantTargetsClaimOneName)
{
    RenameFolder folder;
    folder.makeFiles({"x", "y", "z"});
    const std::vector<std::string> from = {"x", "y", "z"};
    const std::vector<std::string> to = {"IMG.jpg", "img.JPG", "y"};
    // Byte for byte the two image names differ, and z only has to wait until y has moved.
    EXPECT_EQ(planIn(folder, from, to).refusedRows, std::vector<std::size_t>{});
    FolderEntries entries = searchFolder(folder.folder);
    // Folded, row 0 has already claimed the name row 1 wants. Row 1 is refused, y stays where it
    // is, and row 2 can no longer have that name. The set of other entries is empty because the
    // folder holds only these three files.
    EXPECT_EQ(planRenames(from, to, entries.files, {}, true).refusedRows, (std::vector<std::size_t>{1, 2}));
}

} // namespace
