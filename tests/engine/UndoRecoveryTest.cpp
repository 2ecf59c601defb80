// The undo puts back only what the run moved, and only once: after a
// restart, after a run or an undo cut short, in the folder and for the run
// the journal names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppError.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "UserFolders.h"

using namespace kirabo;
using kirabo::test::differences;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;

namespace {

using Names = std::vector<std::string>;

// One main window: it lists the stored folder when it starts.
struct Window {
    explicit Window(const RenameFolder& folder, bool sorted = true) : engine(form, folder.journal)
    {
        form.order = sorted ? ListingOrder::ByName : ListingOrder::FileSystem;
    }
    // Starts as the program starts: list, then the start-up check.
    Window& start(const std::string& lastHistory = "")
    {
        engine.ReadRegDir();
        engine.startupUndoCheck(lastHistory);
        return *this;
    }
    // The run on the rows as given, in place of the plan.
    void run(const Names& before, const Names& after)
    {
        form.before = before;
        form.after = after;
        engine.Button1Click();
    }
    MemoryForm form;
    Engine engine;
};

void replaceInFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = readFile(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(path, text);
}

// The error an action raised: what went wrong and what it names.
struct Raised {
    ErrorId id;
    std::string subject;
    bool operator==(const Raised&) const = default;
};

std::optional<Raised> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return Raised{error.id(), error.subject()};
    }
    return std::nullopt;
}

// A swap undone, then the program restarted: the names alone would pass for
// the run's result, but the undo is not offered, and pressed all the same it
// changes nothing. Journals of earlier versions (no state, no identities)
// are undone by name once, and then no more.
TEST(UndoRecovery, UndoneSwapIsNotOfferedAgain)
{
    for (const bool earlierJournal : {false, true}) {
        SCOPED_TRACE(earlierJournal ? "journal of an earlier version" : "journal of this version");
        RenameFolder folder;
        folder.makeFiles({"NEW00.jpg", "NEW01.jpg"});
        const FolderSnapshot original = folder.snapshot();
        if (earlierJournal) {
            std::filesystem::rename(folder.folder + "NEW00.jpg", folder.folder + "t");
            std::filesystem::rename(folder.folder + "NEW01.jpg", folder.folder + "NEW00.jpg");
            std::filesystem::rename(folder.folder + "t", folder.folder + "NEW01.jpg");
            folder.writeJournal("[ItemCount]\nCount=1\n[OldName]\nName0=NEW00.jpg\nName1=NEW01.jpg\n"
                                "[NewName]\nName0=NEW01.jpg\nName1=NEW00.jpg\n");
        } else {
            Window first(folder, false);
            first.start();
            first.run({"NEW00.jpg", "NEW01.jpg"}, {"NEW01.jpg", "NEW00.jpg"});
            ASSERT_NE(folder.snapshot(), original);
        }

        Window restarted(folder, false);
        restarted.start("NEW");
        ASSERT_TRUE(restarted.form.undo);
        restarted.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);

        Window again(folder, false);
        again.start("NEW");
        EXPECT_FALSE(again.form.undo);
        again.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);
        EXPECT_FALSE(again.form.undo);
    }
}

// The marks that end a run and an undo are not waited for on disk, so a
// power cut may leave the state before them. After the run, the undo is
// offered as for a run cut short and puts every file back; after the undo,
// it is offered once more, moves nothing, and then is gone.
TEST(UndoRecovery, EndingMarkLostToAPowerCut)
{
    for (const bool afterUndo : {false, true}) {
        SCOPED_TRACE(afterUndo ? "Undone lost" : "Finished lost");
        RenameFolder folder;
        folder.makeFiles({"NEW00.jpg", "NEW01.jpg", "c.jpg"});
        const FolderSnapshot original = folder.snapshot();
        Window first(folder, false);
        first.start();
        first.run({"NEW00.jpg", "NEW01.jpg", "c.jpg"}, {"NEW01.jpg", "NEW00.jpg", "NEW02.jpg"});
        if (afterUndo)
            first.engine.Undo1Click();
        replaceInFile(folder.journal, afterUndo ? "State=Undone" : "State=Finished",
                      afterUndo ? "State=Undoing" : "State=Planned");

        Window restarted(folder, false);
        restarted.start("NEW");
        ASSERT_TRUE(restarted.form.undo);
        restarted.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);
        EXPECT_EQ(restarted.form.statusNote, StatusNote{});

        Window again(folder, false);
        again.start("NEW");
        EXPECT_FALSE(again.form.undo);
    }
}

// Runs the work in place, calling `onFirstRename` when a run reports its
// first step.
struct RunnerWithHook final : WorkRunner {
    std::function<void()> onFirstRename;
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        WorkControl control;
        control.progress = [this](std::size_t, std::size_t, WorkKind what) {
            if (what == WorkKind::Renaming && onFirstRename)
                std::exchange(onFirstRename, nullptr)();
        };
        work(control);
        return true;
    }
};

// The journal cut short by another program while the run renames: the
// run's last mark is not written into it (once it was 48 NUL bytes and
// "Finished" past its new end), and the user is told the journal could not
// be written.
TEST(UndoRecovery, JournalCutShortDuringTheRunIsNotMarked)
{
    RenameFolder folder;
    folder.makeFiles({"a.jpg", "b.jpg", "c.jpg"});
    Window window(folder);
    RunnerWithHook runner;
    window.engine.setWorkRunner(runner);
    window.start();
    std::string cut;
    runner.onFirstRename = [&] {
        cut = readFile(folder.journal).substr(0, 20);
        ASSERT_EQ(truncate(folder.journal.c_str(), static_cast<off_t>(cut.size())), 0);
    };
    EXPECT_EQ(errorOf([&] { window.engine.Button1Click(); }), (Raised{ErrorId::FileNotWritable, folder.journal}));
    EXPECT_EQ(window.form.before, (Names{"NEW00.jpg", "NEW01.jpg", "NEW02.jpg"}));
    EXPECT_EQ(readFile(folder.journal), cut);
}

// After the run, files at the new names were changed behind the program's
// back: the undo moves only the files the run moved, leaves every other file
// where it is, and counts the rows it could not put back.
TEST(UndoRecovery, UndoMovesOnlyTheFilesTheRunMoved)
{
    enum class Change { ReplacedByAnotherFile, SwappedByHand };
    for (const Change change : {Change::ReplacedByAnotherFile, Change::SwappedByHand}) {
        SCOPED_TRACE(static_cast<int>(change));
        RenameFolder folder;
        folder.makeFiles({"a.jpg", "b.jpg", "c.jpg"});
        const FolderSnapshot original = folder.snapshot();
        Window window(folder);
        window.start();
        window.engine.Button1Click();
        FolderSnapshot expected = original;
        if (change == Change::ReplacedByAnotherFile) {
            std::filesystem::remove(folder.folder + "NEW00.jpg");
            writeFile(folder.folder + "NEW00.jpg", "someone else's file");
            expected.erase("a.jpg");
            expected["NEW00.jpg"] = "someone else's file";
        } else {
            std::filesystem::rename(folder.folder + "NEW00.jpg", folder.folder + "x");
            std::filesystem::rename(folder.folder + "NEW01.jpg", folder.folder + "NEW00.jpg");
            std::filesystem::rename(folder.folder + "x", folder.folder + "NEW01.jpg");
            expected.erase("a.jpg");
            expected.erase("b.jpg");
            expected["NEW00.jpg"] = original.at("b.jpg");
            expected["NEW01.jpg"] = original.at("a.jpg");
        }
        window.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), expected);
        EXPECT_EQ(window.form.statusNote,
                  (StatusNote{StatusNote::Kind::NotRestored, change == Change::ReplacedByAnotherFile ? 1u : 2u}));
    }
}

// The first step of a cycle fails (its temporary name was taken after the
// listing): the run changes nothing, and neither does its undo.
TEST(UndoRecovery, CycleWhoseFirstStepFailedIsLeftAsItIs)
{
    RenameFolder folder;
    folder.makeFiles({"x.jpg", "y.jpg"});
    Window window(folder, false);
    window.start();
    folder.makeFiles({"kirabo-tmp-1-x.jpg"}, " in the way");
    const FolderSnapshot original = folder.snapshot();

    window.run({"x.jpg", "y.jpg"}, {"y.jpg", "x.jpg"});
    EXPECT_EQ(folder.snapshot(), original);
    EXPECT_EQ(window.form.statusNote, (StatusNote{StatusNote::Kind::NotRenamed, 2}));
    ASSERT_TRUE(window.form.undo);
    window.engine.Undo1Click();
    EXPECT_EQ(folder.snapshot(), original);
    EXPECT_EQ(window.form.statusNote, StatusNote{});

    Window restarted(folder, false);
    restarted.start();
    EXPECT_FALSE(restarted.form.undo);
}

// After a finished run the folder need not look like its result for the
// undo to be offered after a restart: it is offered whatever the count or
// the first name, and puts back exactly the files it recognises. Ctrl+Z then
// leaves every other file as it was.
TEST(UndoRecovery, FinishedRunIsOfferedWhateverTheFolderLooksLike)
{
    struct Case {
        const char* what;
        std::string prefix = "NEW";
        std::function<void(const RenameFolder&)> beforeRun;  // after the listing
        std::function<void(const RenameFolder&)> afterRun;
        std::string added;    // a file made by someone else that stays as it is
        std::string removed;  // an original name whose file is gone, counted
        StatusNote note = {};  // after the undo
    };
    const Case cases[] = {
        {"a file added", "NEW", {}, [](const RenameFolder& f) { f.makeFiles({"0-first.jpg"}); }, "0-first.jpg", "", {}},
        {"a file removed", "NEW", {}, [](const RenameFolder& f) { std::filesystem::remove(f.folder + "NEW00.jpg"); },
         "", "a.jpg", {StatusNote::Kind::NotRestored, 1}},
        // Taken by another program between the listing and the run.
        {"a failed row", "NEW", [](const RenameFolder& f) { f.makeFiles({"NEW01.jpg"}, " someone else's"); }, {},
         "NEW01.jpg", "", {}},
        // Listed, and marked as a name that cannot be renamed.
        {"a line-break name first", "NEW", [](const RenameFolder& f) { f.makeFiles({"\n0.jpg"}); }, {}, "\n0.jpg", "",
         {StatusNote::Kind::Unchangeable, 1}},
        {"a prefix starting with a dot", ".hidden", {}, {}, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameFolder folder;
        folder.makeFiles({"a.jpg", "b.jpg", "c.jpg"});
        FolderSnapshot expected = folder.snapshot();
        {
            Window window(folder);
            window.form.prefix = c.prefix;
            window.start();
            if (c.beforeRun)
                c.beforeRun(folder);
            window.engine.Button1Click();
        }
        ASSERT_NE(folder.journalText().find("State=Finished"), std::string::npos);
        if (c.afterRun)
            c.afterRun(folder);
        if (!c.added.empty())
            expected[c.added] = folder.snapshot().at(c.added);
        if (!c.removed.empty())
            expected.erase(c.removed);

        Window restarted(folder);
        restarted.start("NEW");
        ASSERT_TRUE(restarted.form.undo);
        restarted.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), expected);
        EXPECT_EQ(restarted.form.statusNote, c.note);
        EXPECT_FALSE(Window(folder).start("NEW").form.undo);
    }
}

// Ctrl+Z in a window that made no run and was offered none says the true
// reason: the last run was made in another folder, or, in this folder, by
// another window started since.
TEST(UndoRecovery, UndoOfARunNotOfferedSaysWhy)
{
    RenameFolder folder;
    folder.makeFiles({"a.jpg", "b.jpg"});
    const std::string other = folder.root + "/other/";
    std::filesystem::create_directory(other);
    writeFile(other + "c.jpg", "c");
    Window here(folder);
    here.start();
    RenameFolder::storeFolder(other);
    Window there(folder);
    there.start();
    RenameFolder::storeFolder(folder.folder);
    Window(folder).start().engine.Button1Click();
    const FolderSnapshot renamed = folder.snapshot();

    EXPECT_EQ(errorOf([&] { here.engine.Undo1Click(); }), (Raised{ErrorId::UndoOtherWindow, ""}));
    EXPECT_EQ(errorOf([&] { there.engine.Undo1Click(); }), (Raised{ErrorId::UndoOtherFolder, folder.folder}));
    EXPECT_EQ(folder.snapshot(), renamed);
    EXPECT_TRUE(std::filesystem::exists(other + "c.jpg"));
}

// An undo of a swap cut short after its second rename: one file is back,
// the other waits at the undo's temporary name. The restart offers the undo
// again, and it finishes the job instead of swapping again.
TEST(UndoRecovery, UndoCutShortIsFinishedAfterARestart)
{
    RenameFolder folder;
    folder.makeFiles({"D00.jpg", "D01.jpg"});
    const FolderSnapshot original = folder.snapshot();
    {
        Window window(folder, false);
        window.start();
        window.run({"D00.jpg", "D01.jpg"}, {"D01.jpg", "D00.jpg"});
    }
    // What the undo does first: record that it is under way and the name its
    // cycle steps aside to, then move D01.jpg there and D00.jpg to D01.jpg.
    replaceInFile(folder.journal, "State=Finished", "State=Undoing");
    writeFile(folder.journal, readFile(folder.journal) + "[UndoTempName]\nName0=kirabo-tmp-1-D01.jpg\n");
    std::filesystem::rename(folder.folder + "D01.jpg", folder.folder + "kirabo-tmp-1-D01.jpg");
    std::filesystem::rename(folder.folder + "D00.jpg", folder.folder + "D01.jpg");

    Window restarted(folder, false);
    restarted.start();
    ASSERT_TRUE(restarted.form.undo);
    EXPECT_EQ(restarted.form.before, (Names{"D01.jpg"}));  // the temporary name is not listed
    restarted.engine.Undo1Click();
    EXPECT_EQ(folder.snapshot(), original);
    EXPECT_EQ(restarted.form.statusNote, StatusNote{});
}

// A run cut short between linking a file's new name and unlinking its old
// one: the file has two names, and the row waiting for that old name must
// not take it. The restart offers the undo, which drops the stray name.
TEST(UndoRecovery, FileLeftUnderTwoNamesIsResolved)
{
    RenameFolder folder;
    folder.makeFiles({"file01", "file02"});
    const FolderSnapshot original = folder.snapshot();
    {
        Window window(folder);
        window.form.prefix = "file";
        window.form.start = "2";
        window.start();
        ASSERT_EQ(window.form.after, (Names{"file02", "file03"}));
        window.engine.Button1Click();
    }
    // As the run left it: file02 linked to file03, not yet unlinked; file01 not moved.
    replaceInFile(folder.journal, "State=Finished", "State=Planned");
    std::filesystem::rename(folder.folder + "file02", folder.folder + "file01");
    std::filesystem::rename(folder.folder + "file03", folder.folder + "file02");
    ASSERT_EQ(link((folder.folder + "file02").c_str(), (folder.folder + "file03").c_str()), 0);

    Window restarted(folder);
    restarted.start();
    ASSERT_TRUE(restarted.form.undo);
    restarted.engine.Undo1Click();
    EXPECT_EQ(folder.snapshot(), original);
    EXPECT_EQ(restarted.form.statusNote, StatusNote{});
    struct stat status {};
    ASSERT_EQ(stat((folder.folder + "file02").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
}

// Two windows, one journal: the window whose run is no longer the last one
// recorded does not undo the other's, which stays undoable in its own window.
TEST(UndoRecovery, AWindowDoesNotUndoAnotherWindowsRun)
{
    RenameFolder folder;
    const std::string folderA = folder.folder, folderB = folder.root + "/other/";
    std::filesystem::create_directory(folderB);
    folder.makeFiles({"a1.jpg", "a2.jpg"});
    for (const std::string name : {"b1.jpg", "b2.jpg"})
        writeFile(folderB + name, name);
    const FolderSnapshot originalA = folder.snapshot();

    Window one(folder);
    one.start();
    one.engine.Button1Click();
    const FolderSnapshot renamedA = folder.snapshot();
    RenameFolder::storeFolder(folderB);
    Window two(folder);
    two.start();
    two.engine.Button1Click();
    ASSERT_TRUE(std::filesystem::exists(folderB + "NEW00.jpg"));

    ASSERT_TRUE(one.form.undo);
    EXPECT_EQ(errorOf([&] { one.engine.Undo1Click(); }), (Raised{ErrorId::UndoOtherWindow, ""}));
    EXPECT_EQ(folder.snapshot(), renamedA);
    EXPECT_FALSE(one.form.undo);

    two.engine.Undo1Click();
    EXPECT_TRUE(std::filesystem::exists(folderB + "b1.jpg") && std::filesystem::exists(folderB + "b2.jpg"));
    EXPECT_EQ(folder.snapshot(), renamedA);
    (void)originalA;
}

// Two windows list one folder; the first shifts every file onto its
// neighbour's name. The second window's plan, made before, would now move
// other files than the ones it showed: its run refuses those rows, counts
// them, and the first run is still undone exactly.
TEST(UndoRecovery, AStaleWindowRefusesTheRowsAnotherWindowMoved)
{
    RenameFolder folder;
    folder.makeFiles({"f1", "f2", "f3", "z.txt"});
    const FolderSnapshot original = folder.snapshot();
    Window first(folder), stale(folder);
    first.form.prefix = "f";
    first.form.start = "2";
    first.form.digits = DigitMode::Plain;
    first.start();
    stale.form.prefix = "g";
    stale.start();
    ASSERT_EQ(first.form.after, (Names{"f2", "f3", "f4", "f5.txt"}));
    ASSERT_EQ(stale.form.after, (Names{"g00", "g01", "g02", "g03.txt"}));

    first.engine.Button1Click();
    ASSERT_EQ(first.form.statusNote, StatusNote{});
    const FolderSnapshot shifted = folder.snapshot();
    stale.engine.Button1Click();
    // f1 is gone; f2 and f3 hold other files than listed; z.txt is gone.
    EXPECT_EQ(folder.snapshot(), shifted);
    EXPECT_EQ(stale.form.statusNote, (StatusNote{StatusNote::Kind::NotRenamed, 4}));

    // Nothing moved, so nothing was recorded: the first run stays the one to undo.
    EXPECT_FALSE(stale.form.undo);
    first.engine.Undo1Click();
    EXPECT_EQ(folder.snapshot(), original);
    EXPECT_EQ(first.form.statusNote, StatusNote{});
}

// Does the work in place and, at its first report, what another window does meanwhile.
class Meanwhile final : public WorkRunner {
public:
    explicit Meanwhile(std::function<void()> other) : other_(std::move(other)) {}
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        WorkControl control;
        control.progress = [&](std::size_t, std::size_t, WorkKind) {
            if (other_)
                std::exchange(other_, nullptr)();
        };
        work(control);
        return true;
    }

private:
    std::function<void()> other_;
};

// Two windows on one folder confirm runs with different prefixes at the
// same moment: the second is refused while the first renames, nothing of
// it is recorded, and the first run is the one offered and undone exactly.
TEST(UndoRecovery, TwoWindowsConfirmedTogetherRenameOneAtATime)
{
    RenameFolder folder;
    Names files;
    for (int i = 0; i < 30; ++i)
        files.push_back("IMG_" + std::to_string(100 + i) + ".jpg");
    folder.makeFiles(files);
    const FolderSnapshot original = folder.snapshot();
    Window first(folder), second(folder);
    first.form.prefix = "f";
    second.form.prefix = "g";
    first.start();
    second.start();
    std::optional<Raised> secondRun;
    Meanwhile meanwhile([&] { secondRun = errorOf([&] { second.engine.Button1Click(); }); });
    first.engine.setWorkRunner(meanwhile);
    first.engine.Button1Click();
    EXPECT_EQ(secondRun, (Raised{ErrorId::FolderBusy, folder.folder}));
    EXPECT_EQ(first.form.statusNote, StatusNote{});
    FolderSnapshot renamed;
    for (std::size_t i = 0; i < files.size(); ++i)
        renamed[first.form.before[i]] = original.at(files[i]);
    ASSERT_EQ(folder.snapshot(), renamed);
    EXPECT_EQ(folder.journalText().find("g00"), std::string::npos);

    Window restarted(folder);
    restarted.start();
    EXPECT_TRUE(restarted.form.undo);
    first.engine.Undo1Click();
    EXPECT_EQ(differences(folder.snapshot(), original), "");
    EXPECT_EQ(first.form.statusNote, StatusNote{});
}

// In every order of the list, what the listing saw is matched to the right
// rows: a run of a folder nobody touched refuses nothing.
TEST(UndoRecovery, AFreshListingInAnyOrderRefusesNothing)
{
    struct Order {
        const char* what;
        ListingOrder order;
    } const orders[] = {{"folder's order", ListingOrder::FileSystem},
                        {"by name", ListingOrder::ByName},
                        {"by date", ListingOrder::ByDateTaken}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        RenameFolder folder;
        folder.makeFiles({"m.jpg", "b.jpg", "z.jpg", "a.jpg", "q.jpg", "c.jpg"});
        const FolderSnapshot original = folder.snapshot();
        Window window(folder);
        window.form.order = order.order;
        window.start();
        window.engine.Button1Click();
        EXPECT_EQ(window.form.statusNote, StatusNote{});
        EXPECT_EQ(folder.snapshot().count("NEW05.jpg"), 1u);
        window.engine.Undo1Click();
        EXPECT_EQ(folder.snapshot(), original);
    }
}

// Undo at start-up is offered only in the folder the journal names.
TEST(UndoRecovery, UndoIsOfferedOnlyInTheRecordedFolder)
{
    RenameFolder folder;
    folder.makeFiles({"a.jpg"});
    Window(folder).start().engine.Button1Click();
    ASSERT_TRUE(std::filesystem::exists(folder.folder + "NEW00.jpg"));

    // Another folder that looks just like the run's result.
    const std::string other = folder.root + "/other/";
    std::filesystem::create_directory(other);
    writeFile(other + "NEW00.jpg", "other");
    RenameFolder::storeFolder(other);
    EXPECT_FALSE(Window(folder).start("NEW").form.undo);

    RenameFolder::storeFolder(folder.folder);
    EXPECT_TRUE(Window(folder).start("NEW").form.undo);
}

// The folder's path leads elsewhere by the time the user presses the start
// button: nothing is renamed, in either folder.
TEST(UndoRecovery, RunRefusesAFolderPathThatNowLeadsElsewhere)
{
    RenameFolder folder;
    folder.makeFiles({"a.jpg", "b.jpg"});
    const std::string other = folder.root + "/other/", moved = folder.root + "/moved";
    std::filesystem::create_directory(other);
    writeFile(other + "c.jpg", "c");
    Window window(folder);
    window.start();

    std::filesystem::rename(folder.root + "/files", moved);
    std::filesystem::create_directory_symlink(other, folder.root + "/files");
    EXPECT_EQ(errorOf([&] { window.engine.Button1Click(); }), (Raised{ErrorId::FolderChanged, folder.folder}));
    EXPECT_TRUE(std::filesystem::exists(other + "c.jpg"));
    EXPECT_TRUE(std::filesystem::exists(moved + "/a.jpg") && std::filesystem::exists(moved + "/b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder.journal));
    EXPECT_FALSE(window.form.undo);
}

// The program's own files are never listed, even where the working folder
// is the folder that holds them; a user's file that only looks like a
// temporary name is listed, renamed and put back like any other.
TEST(UndoRecovery, OwnFilesAreNotListedButLookalikeTemporaryNamesAre)
{
    RenameFolder folder;
    const std::string journalFolder = std::filesystem::path(folder.journal).parent_path().string() + "/";
    const std::string settingsFolder = std::filesystem::path(settingsFilePath()).parent_path().string() + "/";
    for (const std::string& working : {journalFolder, settingsFolder, folder.folder}) {
        SCOPED_TRACE(working);
        std::filesystem::create_directories(working);
        writeFile(working + "photo.jpg", "photo");
        writeFile(working + "kirabo-tmp-7-holiday.jpg", "a user's own name");
        RenameFolder::storeFolder(working);  // writes the settings file
        Window window(folder);
        window.start();
        EXPECT_EQ(window.form.before, (Names{"kirabo-tmp-7-holiday.jpg", "photo.jpg"}));
        window.engine.Button1Click();  // writes the journal
        Window restarted(folder);
        restarted.start();
        EXPECT_EQ(restarted.form.before, (Names{"NEW00.jpg", "NEW01.jpg"}));
        ASSERT_TRUE(restarted.form.undo);
        restarted.engine.Undo1Click();
        EXPECT_EQ(readFile(working + "photo.jpg"), "photo");
        EXPECT_EQ(readFile(working + "kirabo-tmp-7-holiday.jpg"), "a user's own name");
        EXPECT_NE(readFile(folder.journal).find("State=Undone"), std::string::npos);
        EXPECT_NE(readFile(settingsFilePath()).find("RootDir"), std::string::npos);
        std::filesystem::remove(working + "photo.jpg");
        std::filesystem::remove(working + "kirabo-tmp-7-holiday.jpg");
    }
}

// A temporary name is left out of the listing only where the journal
// records it for this folder, whatever its state: even after an undo, a
// file it could not tell apart may still sit there.
TEST(UndoRecovery, OnlyTemporaryNamesTheJournalRecordsHereAreLeftOut)
{
    struct Case {
        const char* what;
        std::string state;
        bool thisFolder;
        bool listed;
    } const cases[] = {
        {"a run cut short here", "Planned", true, false},
        {"an undo cut short here", "Undoing", true, false},
        {"a run in another folder", "Planned", false, true},
        {"an undo that is over", "Undone", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameFolder folder;
        folder.makeFiles({"y.jpg", "kirabo-tmp-1-x.jpg", "kirabo-tmp-2-z.jpg"});
        struct stat status {};
        ASSERT_EQ(stat(folder.folder.c_str(), &status), 0);
        const std::string folderId = std::to_string(status.st_dev) + ":" + std::to_string(c.thisFolder ? status.st_ino : status.st_ino + 1);
        folder.writeJournal("[Run]\nId=r\nState=" + c.state + "\nFolder=" + folder.folder + "\nFolderId=" + folderId
                            + "\nIdentityBy=inode\n[ItemCount]\nCount=1\n[NewName]\nName0=y.jpg\nName1=x.jpg\n"
                              "[OldName]\nName0=x.jpg\nName1=y.jpg\n[TempName]\nName0=kirabo-tmp-1-x.jpg\nClosing=0\n");
        Window window(folder);
        window.start();
        EXPECT_EQ(window.form.before, c.listed ? (Names{"kirabo-tmp-1-x.jpg", "kirabo-tmp-2-z.jpg", "y.jpg"})
                                               : (Names{"kirabo-tmp-2-z.jpg", "y.jpg"}));
    }
}

// Each run writes the journal afresh: nothing of a longer run before stays.
TEST(UndoRecovery, JournalHoldsTheLastRunOnly)
{
    RenameFolder folder;
    Names many;
    for (int i = 0; i < 40; ++i)
        many.push_back("long" + std::to_string(i) + ".jpg");
    folder.makeFiles(many);
    Window(folder).start().engine.Button1Click();
    const std::size_t longJournal = readFile(folder.journal).size();

    std::filesystem::remove_all(folder.folder);
    std::filesystem::create_directory(folder.folder);
    folder.makeFiles({"short.jpg"});
    Window(folder).start().engine.Button1Click();
    const std::string journal = readFile(folder.journal);
    EXPECT_LT(journal.size() * 10, longJournal);
    EXPECT_EQ(journal.find("long"), std::string::npos);
    EXPECT_EQ(journal.find("Name1="), std::string::npos);
}

// Where inode numbers do not last, files are told apart by size and time
// alone; two rows whose files look alike are not guessed at.
TEST(UndoRecovery, FilesToldApartBySizeAndTimeAlone)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, contents
        bool sameTime;
        bool cutShort;   // the journal says the run did not finish
        Names restored;  // names holding their own contents after the undo
        StatusNote note;
    } const cases[] = {
        {"sizes differ", {{"a.jpg", "1"}, {"b.jpg", "22"}}, true, false, {"a.jpg", "b.jpg"}, {}},
        {"same size, times differ", {{"a.jpg", "1"}, {"b.jpg", "2"}}, false, false, {"a.jpg", "b.jpg"}, {}},
        // After a finished run each file is at its new name.
        {"same size and time", {{"a.jpg", "1"}, {"b.jpg", "2"}}, true, false, {"a.jpg", "b.jpg"}, {}},
        {"same size and time, cut short", {{"a.jpg", "1"}, {"b.jpg", "2"}}, true, true, {},
         (StatusNote{StatusNote::Kind::NotRestored, 2})},
        {"sizes differ, cut short", {{"a.jpg", "1"}, {"b.jpg", "22"}}, true, true, {"a.jpg", "b.jpg"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameFolder folder;
        int second = 1000000;
        for (const auto& [name, contents] : c.files) {
            writeFile(folder.folder + name, contents);
            const timespec times[2] = {{second, 0}, {second, 0}};
            utimensat(AT_FDCWD, (folder.folder + name).c_str(), times, 0);
            if (!c.sameTime)
                second += 10;
        }
        Window window(folder, false);
        window.start();
        window.run({"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"});
        replaceInFile(folder.journal, "IdentityBy=inode", "IdentityBy=content");
        if (c.cutShort)
            replaceInFile(folder.journal, "State=Finished", "State=Planned");
        Window restarted(folder, false);
        restarted.start();
        ASSERT_TRUE(restarted.form.undo);
        restarted.engine.Undo1Click();
        Names restored;
        for (const auto& [name, contents] : c.files)
            if (readFile(folder.folder + name) == contents)
                restored.push_back(name);
        EXPECT_EQ(restored, c.restored);
        EXPECT_EQ(restarted.form.statusNote, c.note);
    }
}

} // namespace
