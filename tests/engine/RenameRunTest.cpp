// The run, the undo and the start-up check, driven through the engine and an
// in-memory window over real temporary folders.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AppError.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;

namespace {

class RenameRunTest : public ::testing::Test {
protected:
    // Lists the folder with the given prefix and numbering, as the window
    // would before the user presses the start button.
    void list(const std::string& prefix, const std::string& start = "0",
              DigitMode digits = DigitMode::TwoDigits)
    {
        form_.prefix = prefix;
        form_.start = start;
        form_.digits = digits;
        ASSERT_TRUE(engine_.ReadRegDir());
    }

    // name -> contents expected, given name -> original name of its file.
    FolderSnapshot moved(const FolderSnapshot& original, const std::map<std::string, std::string>& sources)
    {
        FolderSnapshot result;
        for (const auto& [name, source] : sources)
            result[name] = original.at(source);
        return result;
    }

    RenameFolder folder_;
    MemoryForm form_;
    Engine engine_{form_, folder_.journal};
};

TEST_F(RenameRunTest, CancelWritesAndRenamesNothing)
{
    folder_.makeFiles({"a.jpg", "b.jpg"});
    list("NEW");
    const FolderSnapshot original = folder_.snapshot();
    for (const bool undoBefore : {false, true}) {
        form_.undo = undoBefore;
        form_.answerOk = false;
        const int waits = form_.waitShown;
        engine_.Button1Click();
        EXPECT_EQ(form_.confirmations.size(), undoBefore ? 2u : 1u);
        EXPECT_EQ(folder_.snapshot(), original);
        EXPECT_FALSE(std::filesystem::exists(folder_.journal));
        EXPECT_EQ(form_.undo, undoBefore);
        EXPECT_TRUE(form_.historyEntries.empty());
        EXPECT_FALSE(form_.exitFocused);
        EXPECT_EQ(form_.waitShown, waits);
    }
}

// The journal's folder cannot be made, or the journal cannot be replaced:
// the run stops before any file moves and says where it could not write.
TEST_F(RenameRunTest, UnwritableJournalStopsTheRunBeforeAnyRename)
{
    const std::string stateFolder = folder_.root + "/state/Tessaline";
    enum class Obstacle { FolderIsAFile, JournalIsAFolder };
    for (const Obstacle obstacle : {Obstacle::FolderIsAFile, Obstacle::JournalIsAFolder}) {
        SCOPED_TRACE(static_cast<int>(obstacle));
        std::filesystem::remove_all(folder_.root + "/state");
        std::filesystem::create_directories(folder_.root + "/state");
        if (obstacle == Obstacle::FolderIsAFile)
            std::ofstream(stateFolder) << "in the way";
        else
            std::filesystem::create_directories(folder_.journal);

        std::filesystem::remove_all(folder_.folder);
        std::filesystem::create_directory(folder_.folder);
        folder_.makeFiles({"b.jpg", "new00.jpg", "x.png"});
        list("new");
        form_.undo = false;
        const FolderSnapshot original = folder_.snapshot();
        const std::vector<std::string> before = form_.before, after = form_.after;

        try {
            engine_.Button1Click();
            ADD_FAILURE() << "the run went on without its journal";
        } catch (const AppError& error) {
            EXPECT_EQ(error.id(), ErrorId::FileNotWritable);
            EXPECT_EQ(error.subject(), folder_.journal);
        }
        EXPECT_EQ(folder_.snapshot(), original);
        EXPECT_EQ(form_.before, before);
        EXPECT_EQ(form_.after, after);
        EXPECT_TRUE(form_.historyEntries.empty());
        EXPECT_FALSE(form_.undo);
        EXPECT_FALSE(form_.exitFocused);
        EXPECT_EQ(form_.waitDepth, 0);
    }
}

TEST_F(RenameRunTest, FileWaitsForTheNameItTakesThenUndoRestores)
{
    folder_.makeFiles({"b.jpg", "new00.jpg"});
    list("new");
    ASSERT_EQ(form_.after, (std::vector<std::string>{"new00.jpg", "new01.jpg"}));
    const FolderSnapshot original = folder_.snapshot();

    engine_.Button1Click();
    EXPECT_EQ(form_.confirmations.back(), (RunConfirmation{folder_.folder, false, false}));
    EXPECT_EQ(folder_.snapshot(), moved(original, {{"new00.jpg", "b.jpg"}, {"new01.jpg", "new00.jpg"}}));
    EXPECT_EQ(form_.before, (std::vector<std::string>{"new00.jpg", "new01.jpg"}));
    EXPECT_TRUE(form_.undo);
    EXPECT_TRUE(form_.exitFocused);
    EXPECT_EQ(form_.statusNote, StatusNote{});
    EXPECT_EQ(form_.historyEntries, (std::vector<std::string>{"new"}));
    EXPECT_EQ(form_.waitDepth, 0);

    engine_.Undo1Click();
    EXPECT_EQ(folder_.snapshot(), original);
    EXPECT_EQ(form_.before, (std::vector<std::string>{"b.jpg", "new00.jpg"}));
    EXPECT_FALSE(form_.undo);
    EXPECT_EQ(form_.statusNote, StatusNote{});
    EXPECT_EQ(form_.waitDepth, 0);
}

TEST_F(RenameRunTest, ShiftOntoOwnNamesThenUndo)
{
    folder_.makeFiles({"file01", "file02", "file03"});
    list("file", "2");
    const FolderSnapshot original = folder_.snapshot();

    engine_.Button1Click();
    EXPECT_EQ(folder_.snapshot(),
              moved(original, {{"file02", "file01"}, {"file03", "file02"}, {"file04", "file03"}}));
    engine_.Undo1Click();
    EXPECT_EQ(folder_.snapshot(), original);
}

// Between the last rename of a run or an undo and the listing that ends it,
// another program may change the folder: the lists then show the folder as
// it is now, not the names the command gave, and a file put in place of one
// it renamed is the one the next run checks and moves.
TEST(RunEnd, TheListingThatEndsARunShowsTheFolderAsItIsNow)
{
    // Runs each work in place; the other program acts once the renames are
    // done, right before the folder is read again.
    class Meanwhile final : public WorkRunner {
    public:
        std::function<void()> act;
        bool run(WorkKind kind, std::function<void(const WorkControl&)> work) override
        {
            if (kind == WorkKind::Listing && renamed && act)
                std::exchange(act, nullptr)();
            renamed = kind == WorkKind::Renaming || kind == WorkKind::Restoring;
            work(WorkControl{});
            return true;
        }

    private:
        bool renamed = false;
    };
    using Names = std::vector<std::string>;
    // What the other program does to the names the command gave, and what
    // the window shows after.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder, const Names& gave)> meanwhile;
        std::function<Names(const Names& gave)> shown;
    };
    namespace fs = std::filesystem;
    const std::vector<Case> cases = {
        {"nothing", [](const std::string&, const Names&) {}, [](const Names& g) { return g; }},
        {"a file added", [](const std::string& f, const Names&) { std::ofstream(f + "x.jpg") << "x"; },
         [](const Names& g) { return Names{g[0], g[1], g[2], "x.jpg"}; }},
        {"a file removed", [](const std::string& f, const Names& g) { fs::remove(f + g[1]); },
         [](const Names& g) { return Names{g[0], g[2]}; }},
        {"a file renamed", [](const std::string& f, const Names& g) { fs::rename(f + g[1], f + "z7.jpg"); },
         [](const Names& g) { return Names{g[0], g[2], "z7.jpg"}; }},
        {"one name for another", [](const std::string& f, const Names& g) { fs::rename(f + g[2], f + "0.jpg"); },
         [](const Names& g) { return Names{"0.jpg", g[0], g[1]}; }},
        {"a file put in place of one",
         [](const std::string& f, const Names& g) {
             std::ofstream(f + "other") << "another file";
             fs::rename(f + "other", f + g[1]);
         },
         [](const Names& g) { return g; }},
    };
    const Names original = {"a.jpg", "b.jpg", "c.jpg"};
    const Names renamed = {"NEW00.jpg", "NEW01.jpg", "NEW02.jpg"};
    for (const bool undo : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(undo ? "undo, " : "run, ") + c.what);
            RenameFolder folder;
            folder.makeFiles(original);
            MemoryForm form;
            Engine engine(form, folder.journal);
            Meanwhile runner;
            engine.setWorkRunner(runner);
            ASSERT_TRUE(engine.ReadRegDir());
            const Names& gave = undo ? original : renamed;
            const Names shown = c.shown(gave);
            const auto act = [&] {
                // While the folder is read again, the window shows the names
                // the command gave, and no plan for them yet.
                EXPECT_EQ(form.before, gave);
                EXPECT_TRUE(form.after.empty());
                EXPECT_FALSE(form.startEnabled);
                c.meanwhile(folder.folder, gave);
            };
            if (!undo)
                runner.act = act;
            engine.Button1Click();
            if (undo) {
                ASSERT_EQ(form.before, renamed);
                runner.act = act;
                engine.Undo1Click();
            }
            EXPECT_EQ(form.before, shown);
            EXPECT_EQ(form.fileCount, shown.size());
            ASSERT_EQ(form.after.size(), shown.size());

            // The next run moves every file shown, the one put in place included.
            const FolderSnapshot now = folder.snapshot();
            form.prefix = "P";
            engine.ListB();
            const Names next = form.after;
            engine.Button1Click();
            EXPECT_EQ(form.statusNote, StatusNote{});
            FolderSnapshot expected;
            for (std::size_t row = 0; row < shown.size(); ++row)
                expected[next[row]] = now.at(shown[row]);
            EXPECT_EQ(folder.snapshot(), expected);
        }
}

// The rows as the window holds them may form a cycle; the journal keeps the
// temporary name, and the undo swaps the files back.
TEST_F(RenameRunTest, SwapThroughTheEngineThenUndo)
{
    folder_.makeFiles({"x.jpg", "y.jpg", "z.jpg"});
    list("p");
    form_.before = {"x.jpg", "y.jpg", "z.jpg"};
    form_.after = {"y.jpg", "x.jpg", "z.jpg"};
    const FolderSnapshot original = folder_.snapshot();

    engine_.Button1Click();
    EXPECT_EQ(folder_.snapshot(), moved(original, {{"x.jpg", "y.jpg"}, {"y.jpg", "x.jpg"}, {"z.jpg", "z.jpg"}}));
    const std::string journal = folder_.journalText();
    EXPECT_NE(journal.find("kirabo-tmp-1-x.jpg"), std::string::npos);
    EXPECT_EQ(form_.statusNote, StatusNote{});

    engine_.Undo1Click();
    EXPECT_EQ(folder_.snapshot(), original);
    EXPECT_EQ(form_.statusNote, StatusNote{});
}

TEST_F(RenameRunTest, ConfirmationWarnsWheneverAnExtensionChanges)
{
    struct Case {
        std::vector<std::string> files;
        ExtensionMode mode;
        std::string extension;
        bool warns;
    };
    const std::vector<Case> cases = {
        {{"a.jpg", "b.JPG"}, ExtensionMode::Keep, "", false},
        {{"a.jpg", "b.JPG"}, ExtensionMode::Upper, "", true},
        {{"a.JPG", "b.JPG"}, ExtensionMode::Upper, "", false},
        {{"a.jpg", "b.JPG"}, ExtensionMode::Lower, "", true},
        {{"a.png", "b.png"}, ExtensionMode::Replace, "png", false},
        {{"a.png", "b.jpg"}, ExtensionMode::Replace, "png", true},
    };
    for (const Case& c : cases) {
        RenameFolder folder;
        folder.makeFiles(c.files);
        MemoryForm form;
        Engine engine(form, folder.journal);
        form.extMode = c.mode;
        form.extension = c.extension;
        form.answerOk = false;
        engine.ReadRegDir();
        engine.Button1Click();
        ASSERT_EQ(form.confirmations.size(), 1u);
        EXPECT_EQ(form.confirmations[0], (RunConfirmation{folder.folder, false, c.warns}))
            << c.files[0] << " mode " << static_cast<int>(c.mode);
    }
}

TEST_F(RenameRunTest, ConfirmationShowsALongFolderWhole)
{
    const std::string deep = folder_.folder + std::string(200, 'd') + "/" + std::string(100, 'e') + "/";
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "a.txt") << "a";
    form_.answerOk = false;
    RenameFolder::storeFolder(deep);
    ASSERT_TRUE(engine_.ReadRegDir());
    engine_.Button1Click();
    ASSERT_EQ(form_.confirmations.size(), 1u);
    EXPECT_EQ(form_.confirmations[0].folder, deep);
}

TEST_F(RenameRunTest, FailedRowsAreCountedAfterTheRunAndTheUndo)
{
    folder_.makeFiles({"a", "b", "c"});
    folder_.makeFolder("NEW01");
    list("NEW");
    ASSERT_EQ(form_.after, (std::vector<std::string>{"NEW00", "NEW01", "NEW02"}));
    const FolderSnapshot original = folder_.snapshot();

    engine_.Button1Click();
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::NotRenamed, 1}));
    EXPECT_EQ(folder_.snapshot(),
              moved(original, {{"NEW00", "a"}, {"b", "b"}, {"NEW02", "c"}, {"NEW01", "NEW01"}}));

    // Someone takes an old name back before the undo.
    std::ofstream(folder_.folder + "a") << "newcomer";
    engine_.Undo1Click();
    // "a" cannot come back; "b" never moved, and its file is found at its name.
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::NotRestored, 1}));
    FolderSnapshot expected = original;
    expected["a"] = "newcomer";
    expected["NEW00"] = original.at("a");
    EXPECT_EQ(folder_.snapshot(), expected);
}

TEST_F(RenameRunTest, HistoryKeepsTheTenNewestPrefixes)
{
    folder_.makeFiles({"one.txt", "two.txt"});
    std::vector<std::string> prefixes;
    for (int run = 0; run < 11; ++run) {
        const std::string prefix = run == 5 ? "p4" : "p" + std::to_string(run);  // a repeat is kept
        prefixes.push_back(prefix);
        list(prefix);
        engine_.Button1Click();
    }
    EXPECT_EQ(form_.historyEntries, std::vector<std::string>(prefixes.begin() + 1, prefixes.end()));
    EXPECT_EQ(form_.before, (std::vector<std::string>{"p1000.txt", "p1001.txt"}));
}

// After a restart, undo is offered for the run the journal records in this
// folder whatever the folder looks like now, and no more once the journal
// is gone.
TEST_F(RenameRunTest, StartupCheckOffersTheRecordedRunWhileItsJournalIsThere)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("photo" + std::to_string(i) + ".jpg");
    folder_.makeFiles(names);
    list("trip");
    const FolderSnapshot original = folder_.snapshot();
    engine_.Button1Click();
    ASSERT_TRUE(form_.undo);
    const FolderSnapshot afterRun = folder_.snapshot();

    enum class Change { None, FileRemoved, FirstRenamed, FileAdded, JournalGone };
    struct Case {
        Change change;
        bool offered;
    };
    for (const Case c : {Case{Change::None, true}, Case{Change::FileRemoved, true},
                         Case{Change::FirstRenamed, true}, Case{Change::FileAdded, true},
                         Case{Change::JournalGone, false}}) {
        SCOPED_TRACE(static_cast<int>(c.change));
        const std::string journal = folder_.journalText();
        switch (c.change) {
        case Change::None:
            break;
        case Change::FileRemoved:
            std::filesystem::remove(folder_.folder + "trip299.jpg");
            break;
        case Change::FirstRenamed:
            std::filesystem::rename(folder_.folder + "trip00.jpg", folder_.folder + "Trip00.jpg");
            break;
        case Change::FileAdded:
            std::ofstream(folder_.folder + "zz.jpg") << "zz";
            break;
        case Change::JournalGone:
            std::filesystem::remove(folder_.journal);
            break;
        }
        MemoryForm restarted;
        Engine engine(restarted, folder_.journal);
        engine.ReadRegDir();
        engine.startupUndoCheck("trip");
        EXPECT_EQ(restarted.undo, c.offered);

        if (c.change == Change::None) {
            engine.Undo1Click();
            EXPECT_EQ(folder_.snapshot(), original);
            engine_.ReadRegDir();
            engine_.Button1Click();
            ASSERT_EQ(folder_.snapshot(), afterRun);
        }
        // Put the run's result and its journal back for the next change.
        std::filesystem::remove(folder_.folder + "zz.jpg");
        if (std::filesystem::exists(folder_.folder + "Trip00.jpg"))
            std::filesystem::rename(folder_.folder + "Trip00.jpg", folder_.folder + "trip00.jpg");
        if (!std::filesystem::exists(folder_.folder + "trip299.jpg"))
            std::ofstream(folder_.folder + "trip299.jpg") << afterRun.at("trip299.jpg");
        folder_.writeJournal(journal);
    }
}

TEST_F(RenameRunTest, StartupCheckReadsTheWholeCount)
{
    // 65 537 rows would pass a check reading the count as 16 bits.
    folder_.makeFiles({"only"});
    folder_.writeJournal("[ItemCount]\nCount=65536\n[NewName]\nName0=only\n");
    engine_.ReadRegDir();
    engine_.startupUndoCheck("");
    EXPECT_FALSE(form_.undo);

    folder_.writeJournal("[ItemCount]\nCount=0\n[NewName]\nName0=only\n");
    engine_.startupUndoCheck("");
    EXPECT_TRUE(form_.undo);
}

// The journal is outside input at undo time.
TEST_F(RenameRunTest, UndoNeverLeavesTheFolderWhateverTheJournalSays)
{
    std::filesystem::create_directory(folder_.root + "/files/a");
    folder_.makeFiles({"f1", "f2", "f3", "f4"});
    folder_.writeJournal("[ItemCount]\nCount=3\n"
                         "[OldName]\nName0=../x\nName1=a/b\nName2=back\nName3=..\n"
                         "[NewName]\nName0=f1\nName1=f2\nName2=f3\nName3=f4\n");
    engine_.ReadRegDir();
    FolderSnapshot expected = folder_.snapshot();

    engine_.Undo1Click();
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::NotRestored, 3}));
    expected["back"] = expected.at("f3");
    expected.erase("f3");
    EXPECT_EQ(folder_.snapshot(), expected);
    EXPECT_FALSE(std::filesystem::exists(folder_.root + "/x"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_.folder + "a"));
}

TEST_F(RenameRunTest, UndoReadsTheJournalsRowsByItsRules)
{
    struct Case {
        const char* what;
        std::string journal;
        std::vector<std::string> filesBefore;
        std::vector<std::string> filesAfter;
        StatusNote note;
    };
    const std::vector<Case> cases = {
        {"missing rows repeat the row before and need nothing more",
         "[ItemCount]\nCount=3\n[OldName]\nName0=a\nName2=c\n[NewName]\nName0=A\nName2=C\n",
         {"A", "C"}, {"a", "c"}, {}},
        {"a huge count ends with the last named row",
         "[ItemCount]\nCount=2000000000\n[OldName]\nName0=a\nName1=b\n[NewName]\nName0=A\nName1=B\n",
         {"A", "B"}, {"a", "b"}, {}},
        {"a negative count records no rows",
         "[ItemCount]\nCount=-1\n[OldName]\nName0=a\n[NewName]\nName0=A\n", {"A"}, {"A"}, {}},
        {"hexadecimal count",
         "[ItemCount]\nCount=0x1\n[OldName]\nName0=a\nName1=b\n[NewName]\nName0=A\nName1=B\n",
         {"A", "B"}, {"a", "b"}, {}},
        {"no journal at all", "", {"A"}, {"A"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameFolder folder;
        folder.makeFiles(c.filesBefore, "");
        if (!c.journal.empty())
            folder.writeJournal(c.journal);
        MemoryForm form;
        Engine engine(form, folder.journal);
        engine.ReadRegDir();
        form.undo = true;
        engine.Undo1Click();
        std::vector<std::string> names;
        for (const auto& [name, contents] : folder.snapshot())
            names.push_back(name);
        EXPECT_EQ(names, c.filesAfter);
        EXPECT_EQ(form.statusNote, c.note);
        EXPECT_FALSE(form.undo);
    }
}

// A temporary name recorded by an earlier run must not pass for this run's.
TEST_F(RenameRunTest, StaleTemporaryNameOfAnEarlierRunIsIgnored)
{
    folder_.writeJournal("[TempName]\nName0=t\nClosing=0\n");
    folder_.makeFiles({"a", "t"});
    list("N");
    ASSERT_EQ(form_.after, (std::vector<std::string>{"N00", "N01"}));
    const FolderSnapshot original = folder_.snapshot();
    engine_.Button1Click();
    engine_.Undo1Click();
    EXPECT_EQ(folder_.snapshot(), original);
    EXPECT_EQ(form_.statusNote, StatusNote{});
}

TEST_F(RenameRunTest, UnreadableJournalIsReportedAtUndo)
{
    folder_.makeFiles({"a"});
    std::filesystem::create_directories(folder_.journal);
    engine_.ReadRegDir();
    form_.undo = true;
    try {
        engine_.Undo1Click();
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.id(), ErrorId::FileNotReadable);
        EXPECT_EQ(error.subject(), folder_.journal);
    }
    EXPECT_TRUE(form_.undo);
    EXPECT_EQ(form_.waitDepth, 0);
}

} // namespace

namespace {

// Rows that cannot succeed are marked and counted before the run, and the
// run leaves them alone: a chain whose end is held by a folder cannot move
// at all, and a name the journal cannot hold (a line break) is never renamed.
TEST_F(RenameRunTest, RowsThatCannotSucceedAreMarkedBeforeTheRun)
{
    folder_.makeFiles({"file01", "file02", "file03", "line\nbreak.jpg", "z.jpg"});
    folder_.makeFolder("file04");
    list("file", "2");
    ASSERT_EQ(form_.after,
              (std::vector<std::string>{"file02", "file03", "file04", "file05.jpg", "file06.jpg"}));
    EXPECT_EQ(form_.marked, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::Unchangeable, 4}));

    const FolderSnapshot original = folder_.snapshot();
    engine_.Button1Click();
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::NotRenamed, 4}));
    FolderSnapshot expected = original;
    expected.erase("z.jpg");
    expected["file06.jpg"] = original.at("z.jpg");
    EXPECT_EQ(folder_.snapshot(), expected);
}

} // namespace

namespace {

// A file system that renames nothing at all (every step of the rename
// refused as unsupported): said once, by name, not as a count of failures,
// and the next run is stopped before anything is written.
TEST_F(RenameRunTest, AFileSystemThatRenamesNothingIsNamedOnce)
{
    folder_.makeFiles({"a.jpg", "b.jpg"});
    list("NEW");
    const FolderSnapshot original = folder_.snapshot();
    {
        const ScopedRenameFaults faults({{SystemCall::RenameNoReplace, EINVAL},
                                         {SystemCall::Link, EPERM},
                                         {SystemCall::PlainRename, ENOSYS}});
        engine_.Button1Click();
    }
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::RenamesUnsupported, 0, folder_.folder}));
    EXPECT_EQ(folder_.snapshot(), original);

    form_.confirmations.clear();
    try {
        engine_.Button1Click();
        ADD_FAILURE() << "the second run went ahead";
    } catch (const AppError& error) {
        EXPECT_EQ(error.id(), ErrorId::RenamesUnsupported);
        EXPECT_EQ(error.subject(), folder_.folder);
    }
    EXPECT_TRUE(form_.confirmations.empty());
    EXPECT_EQ(folder_.snapshot(), original);
}

} // namespace
