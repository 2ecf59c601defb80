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
#include "NamePlan.h"
#include "RenameNoReplace.h"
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
void showFailures(FormState& form, int folderFd, const std::string& folder, std::size_t failures,
                  StatusNote::Kind kind)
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

} // namespace

Engine::Engine(FormState& form, std::string journalPath)
    : form_(form), journalPath_(std::move(journalPath))
{
}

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
    listedByDate_ = listing->options.order == ListingOrder::ByDateTaken;
    modifiedTimeRows_ = undatedRows_ = 0;
    for (const DateTaken& date : result.dates) {
        modifiedTimeRows_ += date.source == DateTaken::Modified;
        undatedRows_ += date.source == DateTaken::Unknown;
    }
    listedFolder_ = result.folder;
    if (result.folder)
        listedPath_ = folder;
    unlistedNames_ = std::move(result.unlistedNames);
    folderIgnoresCase_ = result.ignoresCase;
    folderOrder_ = std::move(result.folderOrder);
    listedFiles_ = std::move(result.listedFiles);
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
    unlistedNames_.clear();
    folderOrder_.clear();
    modifiedTimeRows_ = undatedRows_ = 0;
}

void Engine::requireFolder()
{
    const FolderHandle folder(folderPath_);
    if (folder.fd() < 0) {
        clearListing();
        throw folderAccessError(folderPath_, folder.openError());
    }
    // Another folder at the path (the listed one moved away and another
    // made, or the drive unmounted from under its mount point): the rows
    // shown are not there.
    const std::optional<FolderIdentity> now = folderIdentity(folder.fd());
    if (listedFolder_ && now && *now != *listedFolder_) {
        clearListing();
        throw AppError(ErrorId::FolderChanged, folderPath_);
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
        plan = planFor(form_.beforeRows(), options, unlistedNames_, folderIgnoresCase_);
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
    refuseUnchangeableFolder(folderPath_);
    // The whole folder is asked about: cutting it would hide the end of a
    // long folder, the part that tells which one it is.
    if (!form_.confirm({folderPath_, listedByDate_, changesAnExtension(before, after), modifiedTimeRows_,
                        undatedRows_})
        || after.size() != before.size())
        return;

    // One number per shot: a shot that cannot go whole keeps all its names,
    // so that the run never parts a pair.
    std::vector<std::string> heldBack;
    if (form_.options().menu.oneNumberPerShot) {
        const MarkedRows marked = markedShots(before, after, unlistedNames_, folderIgnoresCase_);
        if (!marked.rows.empty()) {
            heldBack = after;
            for (const std::size_t row : marked.rows)
                heldBack[row] = before[row];
        }
    }
    const std::vector<std::string>& runAfter = heldBack.empty() ? after : heldBack;

    // The lists stay as they are while the run works: the window takes no
    // input that could change them until it has ended.
    RunResult result;
    const bool ran = runner_->run(WorkKind::Renaming, [&](const WorkControl& control) {
        folderIgnoresCase_ = prepareFolder(folderPath_, listedFolder_, unlistedNames_, folderIgnoresCase_);
        result = performRun(folderPath_, journalPath_, listedFolder_, before, runAfter, unlistedNames_,
                            folderIgnoresCase_, control, folderOrder_, listedFiles_);
    });
    if (!ran)
        return;
    if (!result.runId.empty())
        undoRun_ = result.runId;
    listedFiles_ = ListedFiles();  // the listing after the run has its own

    appendToHistory(form_);
    if (ListF(folderPath_)) {
        form_.setUndoEnabled(!undoRun_.empty());
        if (result.stopped)
            form_.setStatusNote({StatusNote::Kind::RunStopped, result.renamed});
        else
            showFailures(form_, FolderHandle(folderPath_).fd(), folderPath_, failureCount(result.failed),
                         StatusNote::Kind::NotRenamed);
        form_.focusExitButton();
    }
    if (result.journalError)
        throw *result.journalError;
}

void Engine::Undo1Click()
{
    requireFolder();
    refuseUnchangeableFolder(folderPath_);
    listedFiles_ = ListedFiles();  // the undo goes by the journal; the listing after it has its own
    UndoResult result;
    const bool undone = runner_->run(WorkKind::Restoring, [&](const WorkControl& control) {
        folderIgnoresCase_ = prepareFolder(folderPath_, listedFolder_, unlistedNames_, folderIgnoresCase_);
        result = performUndo(folderPath_, journalPath_, listedFolder_, undoRun_, form_.beforeRows(), unlistedNames_,
                             folderIgnoresCase_, control, folderOrder_);
    });
    if (!undone)
        return;
    if (result.nothingToUndo) {
        undoRun_.clear();
        form_.setUndoEnabled(false);
        ListF(folderPath_);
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
    if (ListF(folderPath_)) {
        if (result.stopped)
            form_.setStatusNote({StatusNote::Kind::UndoStopped, result.restored});
        else
            showFailures(form_, FolderHandle(folderPath_).fd(), folderPath_, result.failures,
                         StatusNote::Kind::NotRestored);
    }
    if (result.journalError)
        throw *result.journalError;
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    const std::optional<JournalHead> head = readJournalHead(journalPath_, lastHistoryText);
    if (!head || head->state == RunState::Undone)
        return;
    bool offered = false;
    if (!head->recordsIdentities) {
        // Names are all such a journal holds, and its undo goes by them: it
        // is offered only while the folder still looks like the run's result.
        const std::vector<std::string>& before = form_.beforeRows();
        offered = head->state != RunState::Undoing && head->count >= 0
                  && before.size() == static_cast<std::size_t>(head->count) + 1
                  && before.front() == head->firstNewName;
    } else {
        // A run in this folder, finished or cut short, or an undo cut short,
        // is offered whatever the folder looks like now (a file added or
        // removed, rows that failed, names not listed): the undo moves only
        // the files it recognises.
        offered = head->hasFolderId && listedFolder_ && isRecordedFolder(head->header, *listedFolder_, folderPath_);
    }
    if (offered) {
        undoRun_ = head->header.id;
        form_.setUndoEnabled(true);
    }
}

} // namespace kirabo
