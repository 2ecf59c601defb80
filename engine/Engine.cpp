// The engine's side of the main window: the only code that reads and writes
// the window's state (FormState). Each command reads what the window shows,
// hands it to the plain functions of the listing, the plan and the run, and
// writes their results back as values the window words.

#include "Engine.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "AppError.h"
#include "FolderAccess.h"
#include "FolderTree.h"
#include "Journal.h"
#include "Listing.h"
#include "NamePlan.h"
#include "RenameNoReplace.h"
#include "RenameRun.h"
#include "RenameUndo.h"
#include "SettingsStore.h"
#include "UserFolders.h"
#include "WorkingFolder.h"

namespace kirabo {

namespace {

bool changesAnExtension(const Rows& before, const Rows& after)
{
    for (std::size_t i = 0; i < before.size(); ++i)
        if (extensionOf(before[i]) != extensionOf(after[i]))
            return true;
    return false;
}

void appendToHistory(FormState& form)
{
    std::vector<std::string> history = form.history();
    history.push_back(form.options().prefix);
    if (history.size() > static_cast<std::size_t>(historyLimit))
        history.erase(history.begin(), history.end() - historyLimit);
    form.setHistory(std::move(history));
}

std::size_t failureCount(const std::vector<char>& failed)
{
    return static_cast<std::size_t>(std::count(failed.begin(), failed.end(), 1));
}

// Shown after the re-listing, which rewrites the note from the new plan.
void showFailures(FormState& form, std::size_t failures, StatusNote::Kind kind)
{
    if (failures > 0)
        form.setStatusNote({kind, failures});
}

// After a run or an undo in which the folder's file system refused to rename
// anything at all: that, rather than only a count of failures.
void showFailures(FormState& form, int folderFd, const std::string& folder, std::size_t failures, StatusNote::Kind kind)
{
    if (failures > 0 && folderRules(folderFd).renamesUnsupported)
        form.setStatusNote({StatusNote::Kind::RenamesUnsupported, 0, folder});
    else
        showFailures(form, failures, kind);
}

// Right before a run or an undo, the first time the folder is written to:
// the probe files ended processes of the program left are removed, and
// where the file system's type did not tell whether the folder ignores
// case, a probe does. Returns that answer. Nothing is done where the path
// no longer leads to the folder listed: the run or the undo says why.
bool prepareFolder(const std::string& folderPath, const std::optional<FolderIdentity>& listed,
                   const std::unordered_set<std::string>& unlistedNames, bool ignoresCase)
{
    const FolderHandle folder(folderPath);
    if (folder.fd() < 0 || !listed || folderIdentity(folder.fd()) != listed)
        return ignoresCase;
    std::vector<std::string> probes;
    for (const std::string& name : unlistedNames)
        if (name.starts_with(".kirabo-case-probe-"))
            probes.push_back(name);
    removeLeftoverCaseProbes(folder.fd(), probes);
    return learnFolderCase(folder.fd()).ignoresCase;
}

// The folder `listed` alone: where it is and what it is, nothing of what
// was in it.
std::shared_ptr<const ListedFolder> folderAlone(const ListedFolder& listed)
{
    auto alone = std::make_shared<ListedFolder>();
    alone->path = listed.path;
    alone->identity = listed.identity;
    alone->order = listed.order;
    alone->ignoresCase = listed.ignoresCase;
    return alone;
}

// The folder `listed` with the rows the window shows: its own, unless the
// window was given others since it was listed. Its lists are shared, not
// copied.
std::shared_ptr<const ListedFolder> withRows(const std::shared_ptr<const ListedFolder>& listed, const Rows& shown)
{
    if (listed->rows.sameAs(shown))
        return listed;
    auto folder = std::make_shared<ListedFolder>(*listed);
    folder->rows = shown;
    return folder;
}

}  // namespace

Engine::Engine(FormState& form, std::string journalPath) : form_(form), journalPath_(std::move(journalPath)) {}

bool Engine::ReadRegDir()
{
    std::string folder = storedWorkingFolder();
    if (folder.empty())
        folder = currentFolder();
    return listWorkingFolder(folder);
}

bool Engine::listWorkingFolder(std::string folder)
{
    // An unreadable current folder stays empty and lists nothing, rather
    // than turning into the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folderPath_ = std::move(folder);

    PathCaption label = pathCaption(folderPath_);
    form_.setPathLabel(label.caption, label.hint);
    return ListF(folderPath_);
}

bool Engine::ListF(const std::string& folder) { return listFolder(folder, Rows()); }

bool Engine::listFolder(const std::string& folder, Rows expected)
{
    // Owned by the work itself: a listing left for another folder may still
    // be running when this returns.
    struct Listing {
        ListingRequest request;
        ListingResult result;
    };
    auto listing = std::make_shared<Listing>();
    listing->request.folder = folder;
    listing->request.ownFilePaths = {journalPath_, settingsFilePath()};
    listing->request.journalPath = journalPath_;
    listing->request.expected = std::move(expected);
    if (folder == listedPath_ && listed_->identity)
        listing->request.listedDevice = listed_->identity->device;
    {
        WaitCursor wait(form_);
        listing->request.options = readPlanOptions();
    }
    const bool listed = runner_->run(WorkKind::Listing, [listing](const WorkControl& control) {
        listing->result = listAndPlan(listing->request, control);
    });
    if (!listed || listing->result.stopped)
        return false;
    // A folder gone since it was listed leaves no rows behind that are no
    // longer there, and says why. One that was never listed here (a stored
    // folder since removed, at start-up) lists nothing without a word.
    if (listing->result.error && folder == listedPath_) {
        clearListing();
        throw *listing->result.error;
    }

    WaitCursor wait(form_);
    ListingResult& result = listing->result;
    if (result.folder.identity)
        listedPath_ = folder;
    const Rows rows = result.folder.rows;
    listed_ = std::make_shared<const ListedFolder>(std::move(result.folder));
    form_.setBeforeDates(std::move(result.dates));
    form_.setBeforeRows(rows);
    showPlan(std::move(result.plan), listing->request.options);
    if (result.datesStopped)
        form_.setStatusNote({StatusNote::Kind::DateOrderStopped, 0});
    form_.setFileCount(rows.size());
    return true;
}

void Engine::clearListing()
{
    WaitCursor wait(form_);
    form_.setBeforeDates({});
    form_.setBeforeRows({});
    form_.setAfterRows({}, {}, {});
    form_.setStatusNote({});
    form_.setStartEnabled(false);
    form_.setFileCount(0);
    // The folder itself stays as listed; nothing is left of what was in it.
    listed_ = folderAlone(*listed_);
}

void Engine::requireFolder()
{
    const std::string path = listed_->path;
    const FolderHandle folder(path);
    if (folder.fd() < 0) {
        clearListing();
        throw folderAccessError(path, folder.openError(),
                                listed_->identity ? std::optional(listed_->identity->device) : std::nullopt);
    }
    // Another folder at the path (the listed one moved away and another
    // made, or the drive unmounted from under its mount point): the rows
    // shown are not there.
    const std::optional<FolderIdentity> now = folderIdentity(folder.fd());
    if (listed_->identity && now && *now != *listed_->identity) {
        clearListing();
        throw AppError(ErrorId::FolderChanged, path);
    }
}

bool Engine::runOnFolder(WorkKind kind, std::shared_ptr<const ListedFolder> folder, FolderWork work)
{
    // The work owns what it reads, and only reads it; where a probe tells
    // the folder's case, it works on a new value, whose case the engine
    // keeps however the work ended.
    struct Work {
        std::shared_ptr<const ListedFolder> listed;
        FolderWork work;
        std::optional<bool> learnedCase;
    };
    auto shared = std::make_shared<Work>(Work{std::move(folder), std::move(work), std::nullopt});
    const auto onFolder = [shared](const WorkControl& control) {
        const ListedFolder& listed = *shared->listed;
        const bool ignoresCase = prepareFolder(listed.path, listed.identity, listed.unlistedNames, listed.ignoresCase);
        if (ignoresCase == listed.ignoresCase) {
            shared->work(listed, control);
            return;
        }
        shared->learnedCase = ignoresCase;
        ListedFolder learned = listed;
        learned.ignoresCase = ignoresCase;
        shared->work(learned, control);
    };
    const auto keepCase = [&] {
        if (!shared->learnedCase)
            return;
        auto kept = std::make_shared<ListedFolder>(*listed_);
        kept->ignoresCase = *shared->learnedCase;
        listed_ = std::move(kept);
    };
    try {
        const bool done = runner_->run(kind, onFolder);
        keepCase();
        return done;
    } catch (...) {
        keepCase();
        throw;
    }
}

PlanOptions Engine::readPlanOptions()
{
    const FormOptions shown = form_.options();
    const std::string start = normalisedStartText(shown.start);
    if (start != shown.start)
        form_.setStartText(start);

    PlanOptions options{shown.menu, shown.prefix, startNumber(start), {}};
    if (options.extensionMode == ExtensionMode::Replace)
        options.extension = replacementExtension(shown.extension);
    return options;
}

void Engine::showPlan(PlannedNames plan, const PlanOptions& options)
{
    const Rows before = form_.beforeRows();
    if (before.empty()) {
        form_.setAfterRows({}, {}, {});
        form_.setStatusNote({});
        form_.setStartEnabled(false);
        return;
    }
    if (options.extensionMode == ExtensionMode::Replace && options.extension != form_.options().extension)
        form_.setExtensionText(options.extension);
    if (plan.marked.empty())
        form_.setStatusNote({});
    else
        form_.setStatusNote({StatusNote::Kind::Unchangeable, plan.marked.size()});
    // A plan that keeps every name (the folder as the run with these
    // options left it) shows the before-list's own rows.
    Rows after = plan.after == before.names() ? before : Rows(std::move(plan.after));
    form_.setAfterRows(std::move(after), std::move(plan.marked), std::move(plan.reasons));
    form_.setStartEnabled(true);
}

bool Engine::ListB()
{
    WaitCursor wait(form_);
    const PlanOptions options = readPlanOptions();
    PlannedNames plan;
    if (const Rows before = form_.beforeRows(); !before.empty())
        plan = planFor(before, options, listed_->unlistedNames, listed_->ignoresCase);
    showPlan(std::move(plan), options);
    return true;
}

void Engine::Button1Click()
{
    if (form_.beforeRows().empty() || form_.afterRows().size() != form_.beforeRows().size())
        return;
    requireFolder();
    const std::string folder = listed_->path;
    refuseUnchangeableFolder(folder);
    // The whole folder is asked about: cutting it would hide the end of a
    // long folder, the part that tells which one it is.
    if (!form_.confirm({folder, listed_->order == ListingOrder::ByDateTaken,
                        changesAnExtension(form_.beforeRows(), form_.afterRows()), listed_->modifiedTimeRows,
                        listed_->undatedRows}))
        return;
    // The rows and their new names as the window shows them once the user
    // said yes: the work holds them, and the window's lists are never read
    // while it runs.
    Rows before = form_.beforeRows();
    Rows after = form_.afterRows();
    if (after.size() != before.size())
        return;

    // One number per shot: the run never parts a pair, neither a shot the
    // plan marks nor one whose file changed or failed meanwhile.
    RunOptions options;
    options.shotsWhole = form_.options().menu.oneNumberPerShot;
    auto result = std::make_shared<RunResult>();
    const bool ran = runOnFolder(
        WorkKind::Renaming, withRows(listed_, before),
        [after, options, journal = journalPath_, result](const ListedFolder& listed, const WorkControl& control) {
            *result = performRun(listed, after, journal, control, options);
        });
    if (!ran)
        return;
    if (!result->runId.empty())
        undoRun_ = result->runId;

    appendToHistory(form_);
    // The folder is read again, as other programs may have changed it, but
    // nothing of the listing before is kept meanwhile: where every row went
    // to its new name, the before-list shows the names the run gave, which
    // the listing takes as its rows where the folder holds just those.
    before = Rows();
    const bool allRenamed = !result->stopped && failureCount(result->failed) == 0;
    showRenamed(allRenamed ? after : Rows());
    if (!allRenamed)
        after = Rows();
    if (listFolder(folder, std::move(after))) {
        form_.setUndoEnabled(!undoRun_.empty());
        if (result->stopped)
            form_.setStatusNote({StatusNote::Kind::RunStopped, result->renamed});
        else
            showFailures(form_, FolderHandle(folder).fd(), folder, failureCount(result->failed),
                         StatusNote::Kind::NotRenamed);
        form_.focusExitButton();
    }
    if (result->journalError)
        throw *result->journalError;
}

void Engine::showRenamed(const Rows& names)
{
    WaitCursor wait(form_);
    form_.setAfterRows({}, {}, {});
    form_.setBeforeDates({});
    form_.setBeforeRows(names);
    form_.setStartEnabled(false);
    listed_ = folderAlone(*listed_);
}

void Engine::Undo1Click()
{
    requireFolder();
    const std::string folder = listed_->path;
    refuseUnchangeableFolder(folder);
    // The undo goes by the journal, and the rows as the window shows them:
    // what the listing saw of the files is let go; the listing after the
    // undo has its own.
    auto withoutFiles = std::make_shared<ListedFolder>(*listed_);
    withoutFiles->listedFiles = {};
    listed_ = std::move(withoutFiles);
    auto result = std::make_shared<UndoResult>();
    const bool undone = runOnFolder(
        WorkKind::Restoring, withRows(listed_, form_.beforeRows()),
        [undoRun = undoRun_, journal = journalPath_, result](const ListedFolder& listed, const WorkControl& control) {
            *result = performUndo(listed, undoRun, journal, control);
        });
    if (!undone)
        return;
    if (result->nothingToUndo) {
        undoRun_.clear();
        form_.setUndoEnabled(false);
        ListF(folder);
        return;
    }
    if (result->refusal) {
        form_.setUndoEnabled(false);
        throw *result->refusal;
    }

    // A stopped undo can be taken up again where it stopped.
    if (!result->stopped)
        undoRun_.clear();
    form_.setUndoEnabled(result->stopped);
    // The files are back under the names the journal gives. As after a run,
    // nothing of the listing before is kept while the folder is read again:
    // where every row went back, the before-list shows the names they went
    // back to, which the listing takes as its rows where the folder holds
    // just those; otherwise the lists are empty meanwhile.
    showRenamed(result->restoredNames);
    if (listFolder(folder, result->restoredNames)) {
        if (result->stopped)
            form_.setStatusNote({StatusNote::Kind::UndoStopped, result->restored});
        else
            showFailures(form_, FolderHandle(folder).fd(), folder, result->failures, StatusNote::Kind::NotRestored);
    }
    if (result->journalError)
        throw *result->journalError;
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    // Where the folder's identity does not outlast a mount, the run's own
    // files tell whether it is the folder the run was made in: the whole
    // journal is read only then.
    const FolderHandle folder(folderPath_);
    const bool identityLasts = folder.fd() >= 0 && folderRules(folder.fd()).folderIdentityLastsAcrossMounts;
    const auto holdsFiles = [&] {
        try {
            return folder.fd() >= 0 && holdsRunsFiles(folder.fd(), readJournal(journalPath_));
        } catch (const AppError&) {
            return false;
        }
    };
    const std::optional<std::string> offered =
        startupUndoOffer(readJournalHead(journalPath_, lastHistoryText), listed_->identity, folderPath_,
                         form_.beforeRows(), identityLasts, holdsFiles);
    if (offered) {
        undoRun_ = *offered;
        form_.setUndoEnabled(true);
    }
}

}  // namespace kirabo
