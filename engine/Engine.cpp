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

bool changesAnExtension(const std::vector<std::string>& before, const std::vector<std::string>& after)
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

bool Engine::ListF(const std::string& folder)
{
    // Owned by the work itself: a listing left for another folder may still
    // be running when this returns.
    struct Listing {
        std::string folder;
        std::vector<std::string> ownFiles;
        PlanOptions options;
        ListingResult result;
    };
    auto listing = std::make_shared<Listing>();
    listing->folder = folder;
    listing->ownFiles = {journalPath_, settingsFilePath()};
    {
        WaitCursor wait(form_);
        listing->options = readPlanOptions();
    }
    const bool listed = runner_->run(WorkKind::Listing, [listing](const WorkControl& control) {
        listing->result = listAndPlan(listing->folder, listing->options.order, listing->options, listing->ownFiles,
                                      listing->ownFiles.front(), control);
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
    listed_ = std::make_shared<ListedFolder>(std::move(result.folder));
    const std::size_t count = result.files.size();
    form_.setBeforeDates(std::move(result.dates));
    form_.setBeforeRows(std::move(result.files));
    showPlan(std::move(result.plan), listing->options);
    form_.setFileCount(count);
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
    auto cleared = std::make_shared<ListedFolder>();
    cleared->path = listed_->path;
    cleared->identity = listed_->identity;
    cleared->order = listed_->order;
    cleared->ignoresCase = listed_->ignoresCase;
    listed_ = std::move(cleared);
}

void Engine::requireFolder()
{
    const std::string path = listed_->path;
    const FolderHandle folder(path);
    if (folder.fd() < 0) {
        clearListing();
        throw folderAccessError(path, folder.openError());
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

bool Engine::runOnFolder(WorkKind kind, const std::function<void(const ListedFolder&, const WorkControl&)>& work)
{
    // The work only reads the listed folder; where a probe tells its case,
    // it works on a new value, which the engine keeps however the work ended.
    const ListedFolder& listed = *listed_;
    std::shared_ptr<ListedFolder> learned;
    const auto onFolder = [&](const WorkControl& control) {
        const bool ignoresCase = prepareFolder(listed.path, listed.identity, listed.unlistedNames, listed.ignoresCase);
        if (ignoresCase != listed.ignoresCase) {
            learned = std::make_shared<ListedFolder>(listed);
            learned->ignoresCase = ignoresCase;
        }
        work(learned ? *learned : listed, control);
    };
    try {
        const bool done = runner_->run(kind, onFolder);
        if (learned)
            listed_ = std::move(learned);
        return done;
    } catch (...) {
        if (learned)
            listed_ = std::move(learned);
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
    if (form_.beforeRows().empty()) {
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
    form_.setAfterRows(std::move(plan.after), std::move(plan.marked), std::move(plan.reasons));
    form_.setStartEnabled(true);
}

bool Engine::ListB()
{
    WaitCursor wait(form_);
    const PlanOptions options = readPlanOptions();
    PlannedNames plan;
    if (!form_.beforeRows().empty())
        plan = planFor(form_.beforeRows(), options, listed_->unlistedNames, listed_->ignoresCase);
    showPlan(std::move(plan), options);
    return true;
}

void Engine::Button1Click()
{
    const std::vector<std::string>& before = form_.beforeRows();
    const std::vector<std::string>& after = form_.afterRows();
    if (before.empty() || after.size() != before.size())
        return;
    requireFolder();
    const std::string folder = listed_->path;
    refuseUnchangeableFolder(folder);
    // The whole folder is asked about: cutting it would hide the end of a
    // long folder, the part that tells which one it is.
    if (!form_.confirm({folder, listed_->order == ListingOrder::ByDateTaken, changesAnExtension(before, after),
                        listed_->modifiedTimeRows, listed_->undatedRows})
        || after.size() != before.size())
        return;

    // One number per shot: a shot that cannot go whole keeps all its names,
    // so that the run never parts a pair.
    std::vector<std::string> heldBack;
    if (form_.options().menu.oneNumberPerShot) {
        const MarkedRows marked = markedShots(before, after, listed_->unlistedNames, listed_->ignoresCase);
        if (!marked.rows.empty()) {
            heldBack = after;
            for (const std::size_t row : marked.rows)
                heldBack[row] = before[row];
        }
    }
    const std::vector<std::string>& runAfter = heldBack.empty() ? after : heldBack;

    // The lists stay as they are while the run works: the window takes no
    // input that could change them until it has ended.
    const RunNames names{before, runAfter};
    RunResult result;
    const bool ran = runOnFolder(WorkKind::Renaming, [&](const ListedFolder& listed, const WorkControl& control) {
        result = performRun(listed, names, journalPath_, control);
    });
    if (!ran)
        return;
    if (!result.runId.empty())
        undoRun_ = result.runId;
    listed_->listedFiles = ListedFiles();  // the listing after the run has its own

    appendToHistory(form_);
    if (ListF(folder)) {
        form_.setUndoEnabled(!undoRun_.empty());
        if (result.stopped)
            form_.setStatusNote({StatusNote::Kind::RunStopped, result.renamed});
        else
            showFailures(form_, FolderHandle(folder).fd(), folder, failureCount(result.failed),
                         StatusNote::Kind::NotRenamed);
        form_.focusExitButton();
    }
    if (result.journalError)
        throw *result.journalError;
}

void Engine::Undo1Click()
{
    requireFolder();
    const std::string folder = listed_->path;
    refuseUnchangeableFolder(folder);
    listed_->listedFiles = ListedFiles();  // the undo goes by the journal; the listing after it has its own
    // The rows and the run are taken here, before the work starts: the
    // window takes no input that could change the rows until it has ended.
    const std::vector<std::string>& rows = form_.beforeRows();
    const std::string undoRun = undoRun_;
    UndoResult result;
    const bool undone = runOnFolder(WorkKind::Restoring, [&](const ListedFolder& listed, const WorkControl& control) {
        result = performUndo(listed, rows, undoRun, journalPath_, control);
    });
    if (!undone)
        return;
    if (result.nothingToUndo) {
        undoRun_.clear();
        form_.setUndoEnabled(false);
        ListF(folder);
        return;
    }
    if (result.refusal) {
        form_.setUndoEnabled(false);
        throw *result.refusal;
    }

    // A stopped undo can be taken up again where it stopped.
    if (!result.stopped)
        undoRun_.clear();
    form_.setUndoEnabled(result.stopped);
    if (ListF(folder)) {
        if (result.stopped)
            form_.setStatusNote({StatusNote::Kind::UndoStopped, result.restored});
        else
            showFailures(form_, FolderHandle(folder).fd(), folder, result.failures, StatusNote::Kind::NotRestored);
    }
    if (result.journalError)
        throw *result.journalError;
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    const std::optional<std::string> offered = startupUndoOffer(readJournalHead(journalPath_, lastHistoryText),
                                                                listed_->identity, folderPath_, form_.beforeRows());
    if (offered) {
        undoRun_ = *offered;
        form_.setUndoEnabled(true);
    }
}

}  // namespace kirabo
