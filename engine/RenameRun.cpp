// The rename run, its undo and the start-up check that offers the undo again.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "Engine.h"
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

void Engine::Button1Click()
{
    const std::vector<std::string>& before = form_.beforeRows();
    const std::vector<std::string>& after = form_.afterRows();
    if (before.empty() || after.size() != before.size())
        return;
    refuseUnchangeableFolder(folderPath_);
    if (!form_.confirm(confirmationText(folderPath_, before, after, listedByDate_)) || after.size() != before.size())
        return;

    WaitCursor wait(form_);
    // The listing the user saw is the folder's picture for the plan.
    const RenamePlan plan = planRenames(before, after, unlistedNames_, folderIgnoresCase_);
    // Every pair is on disk before the first file moves; a journal that
    // cannot be written stops the run here, with nothing renamed.
    RunJournal journal(journalPath_);
    journal.record(before, after, plan.temporaryNames);

    std::vector<char> failed = refusedFlags(plan, before.size());
    std::optional<AppError> closingError;
    {
        const FolderHandle folder(folderPath_);
        performRenames(folder.fd(), before, after, plan, 0, plan.firstClosingStep, failed);
        if (plan.hasTemporaries()) {
            try {
                journal.markClosing();
                performRenames(folder.fd(), before, after, plan, plan.firstClosingStep,
                               plan.steps.size(), failed);
            } catch (const AppError& error) {
                // Without that mark the undo could not tell a finished cycle
                // from one never begun, so the temporaries stay where they
                // are; the undo moves them back.
                closingError = error;
                for (std::size_t s = plan.firstClosingStep; s < plan.steps.size(); ++s)
                    failed[plan.steps[s].row] = 1;
            }
        }
    }
    const std::size_t failures = failureCount(failed);

    appendToHistory(form_);
    ListF(folderPath_);
    form_.setUndoEnabled(true);
    showFailures(form_, FolderHandle(folderPath_).fd(), folderPath_, failures, " 個のﾌｧｲﾙを変更できませんでした");
    form_.focusExitButton();
    if (closingError)
        throw *closingError;
}

void Engine::Undo1Click()
{
    WaitCursor wait(form_);
    refuseUnchangeableFolder(folderPath_);
    JournalRecord record = readJournal(journalPath_);
    const FolderHandle folder(folderPath_);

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

    const RenamePlan plan = planRenames(from, to, form_.beforeRows(), unlistedNames_, folderIgnoresCase_);
    std::vector<char> failed = refusedFlags(plan, from.size());
    performRenames(folder.fd(), from, to, plan, 0, plan.steps.size(), failed);
    const std::size_t failures = failureCount(failed);

    form_.setUndoEnabled(false);
    ListF(folderPath_);
    showFailures(form_, folder.fd(), folderPath_, failures, " 個のﾌｧｲﾙを戻せませんでした");
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    const std::optional<JournalHead> head = readJournalHead(journalPath_, lastHistoryText);
    const std::vector<std::string>& before = form_.beforeRows();
    if (head && head->count >= 0 && before.size() == static_cast<std::size_t>(head->count) + 1
        && before.front() == head->firstNewName)
        form_.setUndoEnabled(true);
}

} // namespace kirabo
