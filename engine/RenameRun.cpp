// The rename run, its undo and the start-up check that offers the undo again.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "Engine.h"
#include "EngineWork.h"
#include "Journal.h"
#include "NamePlan.h"
#include "PlainName.h"
#include "RenameNoReplace.h"
#include "RenameOrder.h"
#include "SettingsStore.h"

namespace kirabo {

namespace {

bool changesAnExtension(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    for (std::size_t i = 0; i < before.size(); ++i)
        if (extensionOf(before[i]) != extensionOf(after[i]))
            return true;
    return false;
}

// The whole folder is kept: cutting the text would hide the end of a long
// folder, the part that tells which one it is.
std::string confirmationText(const std::string& folder, const std::vector<std::string>& before,
                             const std::vector<std::string>& after, bool byDate)
{
    std::string text = folder + " 内のﾌｧｲﾙ名を変更します。";
    if (byDate)
        text += "\n撮影日時の順に連番を付けます。";
    if (changesAnExtension(before, after))
        text += "\n\n拡張子を変更すると、ﾌｧｲﾙが使えなくなるかもしれません。\n\n変更しますか？";
    return text;
}

void appendToHistory(FormState& form)
{
    std::vector<std::string> history = form.history();
    history.push_back(form.prefixText());
    if (history.size() > static_cast<std::size_t>(historyLimit))
        history.erase(history.begin(), history.end() - historyLimit);
    form.setHistory(std::move(history));
}

std::size_t failureCount(const std::vector<char>& failed)
{
    return static_cast<std::size_t>(std::count(failed.begin(), failed.end(), 1));
}

// Shown after the re-listing, which rewrites the note from the new plan.
void showFailures(FormState& form, std::size_t failures, const char* text)
{
    if (failures > 0)
        form.setStatusNote(std::to_string(failures) + text);
}

std::string refusalText(const std::string& folder, int reason)
{
    switch (reason) {
    case 0:
        return {};
    case EROFS:
        return formatMessage("%s は読み取り専用のため、ﾌｧｲﾙ名を変更できません", folder);
    case ENOSYS:
        return formatMessage("%s のﾌｧｲﾙｼｽﾃﾑはﾌｧｲﾙ名の変更に対応していません", folder);
    default:
        return formatMessage("%s のﾌｧｲﾙ名を変更する権限がありません", folder);
    }
}

// Said once, before anything is written, where no file of the folder could
// be renamed at all; a missing folder lists nothing and is not met here.
void refuseUnchangeableFolder(const std::string& folder)
{
    const FolderHandle handle(folder);
    if (handle.fd() < 0)
        return;
    if (const std::string why = refusalText(folder, folderRefusesRenames(handle.fd())); !why.empty())
        throw AppError(why);
}

// After a run or an undo in which the folder's file system refused to rename
// anything at all: that, rather than only a count of failures.
void showFailures(FormState& form, int folderFd, const std::string& folder, std::size_t failures,
                  const char* text)
{
    if (failures > 0 && folderRules(folderFd).renamesUnsupported)
        form.setStatusNote(refusalText(folder, ENOSYS));
    else
        showFailures(form, failures, text);
}

} // namespace

RunResult performRun(const std::string& folderPath, const std::string& journalPath,
                     const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase,
                     const WorkControl& control, const std::vector<std::uint32_t>& folderOrder)
{
    // The listing the user saw is the folder's picture for the plan.
    const RenamePlan plan = planRenames(before, after, unlistedNames, ignoresCase, folderOrder);
    // Every pair is on disk before the first file moves; a journal that
    // cannot be written stops the run here, with nothing renamed.
    RunJournal journal(journalPath);
    journal.record(before, after, plan.temporaryNames);

    RunResult result;
    result.failed = refusedFlags(plan, before.size());
    const StepControl steps{&control, WorkKind::Renaming};
    std::size_t reached = 0;
    {
        const FolderHandle folder(folderPath);
        reached = performRenames(folder.fd(), before, after, plan, 0, plan.firstClosingStep, result.failed, steps);
        if (reached == plan.firstClosingStep && plan.hasTemporaries()) {
            try {
                journal.markClosing();
                reached = performRenames(folder.fd(), before, after, plan, plan.firstClosingStep,
                                         plan.steps.size(), result.failed, steps);
            } catch (const AppError& error) {
                // Without that mark the undo could not tell a finished cycle
                // from one never begun, so the temporaries stay where they
                // are; the undo moves them back.
                result.journalError = error;
                for (std::size_t s = plan.firstClosingStep; s < plan.steps.size(); ++s)
                    result.failed[plan.steps[s].row] = 1;
                reached = plan.steps.size();
            }
        }
    }
    result.renamed = rowsAtTarget(plan, reached, result.failed);
    if (reached < plan.steps.size()) {
        result.stopped = true;
        std::vector<std::size_t> unmoved;
        for (std::size_t s = reached; s < plan.firstClosingStep; ++s)
            unmoved.push_back(plan.steps[s].row);
        try {
            journal.markStopped(unmoved, before);
        } catch (const AppError& error) {
            result.journalError = error;
        }
    }
    return result;
}

UndoResult performUndo(const std::string& folderPath, const std::string& journalPath,
                       const std::vector<std::string>& listed,
                       const std::unordered_set<std::string>& unlistedNames, bool ignoresCase,
                       const WorkControl& control, const std::vector<std::uint32_t>& folderOrder)
{
    JournalRecord record = readJournal(journalPath);
    const FolderHandle folder(folderPath);

    // Back from the new name to the old; a row that went through a temporary
    // name and still sits there (the run was stopped mid-cycle) comes back
    // from it. A cycle the run never opened is left alone: its temporary
    // name is absent, so that row is refused.
    std::vector<std::string> from = std::move(record.newNames);
    for (std::size_t i = 0; i < record.temporaryNames.size(); ++i) {
        const std::string& temporary = record.temporaryNames[i];
        if (temporary.empty())
            continue;
        if (!record.closing || (isPlainName(temporary) && entryExists(folder.fd(), temporary)))
            from[i] = temporary;
    }
    const std::vector<std::string>& to = record.oldNames;

    const RenamePlan plan = planRenames(from, to, listed, unlistedNames, ignoresCase, folderOrder);
    UndoResult result;
    result.failed = refusedFlags(plan, from.size());

    const StepControl steps{&control, WorkKind::Restoring, firstOpeningStep(plan)};
    const std::size_t reached = performRenames(folder.fd(), from, to, plan, 0, plan.steps.size(), result.failed, steps);
    result.restored = rowsAtTarget(plan, reached, result.failed);
    result.stopped = reached < plan.steps.size();
    if (result.stopped && record.complete) {
        // The rows put back so far have nothing left to undo; the rest are
        // undone when the undo is taken up again, also after a restart.
        std::vector<std::size_t> restored;
        for (std::size_t s = 0; s < reached; ++s)
            if (!result.failed[plan.steps[s].row])
                restored.push_back(plan.steps[s].row);
        RunJournal(journalPath).markStopped(restored, to);
    } else if (!result.stopped && record.stopped) {
        RunJournal(journalPath).clearStopped();
    }
    return result;
}

void Engine::Button1Click()
{
    const std::vector<std::string>& before = form_.beforeRows();
    const std::vector<std::string>& after = form_.afterRows();
    if (before.empty() || after.size() != before.size())
        return;
    refuseUnchangeableFolder(folderPath_);
    if (!form_.confirm(confirmationText(folderPath_, before, after, listedByDate_)) || after.size() != before.size())
        return;

    // The lists stay as they are while the run works: the window takes no
    // input that could change them until it has ended.
    RunResult result;
    const bool ran = runner_->run(WorkKind::Renaming, [&](const WorkControl& control) {
        result = performRun(folderPath_, journalPath_, before, after, unlistedNames_, folderIgnoresCase_, control,
                            folderOrder_);
    });
    if (!ran)
        return;

    appendToHistory(form_);
    if (ListF(folderPath_)) {
        form_.setUndoEnabled(true);
        if (result.stopped)
            form_.setStatusNote(std::to_string(result.renamed) + " 個のﾌｧｲﾙを変更して中止しました");
        else
            showFailures(form_, FolderHandle(folderPath_).fd(), folderPath_, failureCount(result.failed),
                         " 個のﾌｧｲﾙを変更できませんでした");
        form_.focusExitButton();
    }
    if (result.journalError)
        throw *result.journalError;
}

void Engine::Undo1Click()
{
    refuseUnchangeableFolder(folderPath_);
    UndoResult result;
    const bool undone = runner_->run(WorkKind::Restoring, [&](const WorkControl& control) {
        result = performUndo(folderPath_, journalPath_, form_.beforeRows(), unlistedNames_, folderIgnoresCase_,
                             control, folderOrder_);
    });
    if (!undone)
        return;

    // A stopped undo can be taken up again where it stopped.
    form_.setUndoEnabled(result.stopped);
    if (!ListF(folderPath_))
        return;
    if (result.stopped)
        form_.setStatusNote(std::to_string(result.restored) + " 個のﾌｧｲﾙを戻して中止しました");
    else
        showFailures(form_, FolderHandle(folderPath_).fd(), folderPath_, failureCount(result.failed),
                     " 個のﾌｧｲﾙを戻せませんでした");
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    const std::optional<JournalHead> head = readJournalHead(journalPath_, lastHistoryText);
    const std::vector<std::string>& before = form_.beforeRows();
    if (!head)
        return;
    // A stopped run is undone whatever the folder looks like: only part of
    // it was renamed.
    if (head->stopped
        || (head->count >= 0 && before.size() == static_cast<std::size_t>(head->count) + 1
            && before.front() == head->firstNewName))
        form_.setUndoEnabled(true);
}

} // namespace kirabo
