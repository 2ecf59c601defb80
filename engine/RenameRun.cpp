// The rename run, its undo and the start-up check that offers the undo again.
//
// The run records every row, with the file it moves, before the first
// rename (state Planned), and says Finished only once the folder is synced.
// The undo says Undoing before its first rename and Undone once synced. So a
// journal that is not Finished or Undone speaks of a run or an undo that was
// cut short, and the undo, offered again at start-up, looks for each file by
// what it is: at its new name, at a temporary name or already back at its old
// one. A row whose file it cannot find is counted, never guessed at.

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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
                             const std::vector<std::string>& after)
{
    std::string text = folder + " 内のﾌｧｲﾙ名を変更します。";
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

AppError folderNotOpened(const std::string& folder)
{
    return AppError(formatMessage("%s を開けません", folder));
}

AppError folderChanged(const std::string& folder)
{
    return AppError(formatMessage("%s は一覧にしたときのﾌｫﾙﾀﾞではありません", folder));
}

// The folder opened now, when it is still the one listed; an AppError otherwise.
FolderIdentity checkListedFolder(const FolderHandle& folder, const std::string& path,
                                 const std::optional<FolderIdentity>& listed)
{
    if (folder.fd() < 0)
        throw folderNotOpened(path);
    const std::optional<FolderIdentity> now = folderIdentity(folder.fd());
    if (!now || !listed || *now != *listed)
        throw folderChanged(path);
    return *now;
}

// Whether the journal's run was made in the listed folder. A file system
// mounted again can come back under another device number; its path and the
// folder's inode then still tell.
bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path)
{
    return header.folderId.inode == listed.inode
        && (header.folderId.device == listed.device || header.folder == path);
}

// Makes the renames done so far durable. A state is written only after this.
bool syncFolder(const FolderHandle& folder)
{
    return fsync(folder.fd()) == 0;
}

// Where the undo finds each recorded file.
struct Located {
    std::vector<std::string> from;  // per row; the old name where nothing is to move
    std::vector<char> lost;         // per row: the file was not found, or not told apart
    std::vector<std::string> strays;  // second names of files, left by a rename cut short
};

// Looks for each row's file by its identity at the names it can be at:
// back at its old name, at its new name, at the run's or an earlier undo's
// temporary name. A file found under two of them (a rename by linking cut
// short) keeps the old name, or else the first, and the other is a stray.
Located locateFiles(int folderFd, const JournalRecord& record)
{
    const std::size_t rows = record.oldNames.size();
    Located located{record.oldNames, std::vector<char>(rows, 0), {}};
    const IdentityBy by = record.header.identityBy;

    // Told apart only by size and time, two rows' files may look alike.
    using ContentKey = std::tuple<std::uint64_t, std::int64_t, std::uint32_t>;
    std::map<ContentKey, int> alike;
    if (by == IdentityBy::Content)
        for (std::size_t i = 0; i < rows; ++i)
            if (const auto& id = record.identities[i]; id && record.oldNames[i] != record.newNames[i])
                ++alike[{id->size, id->seconds, id->nanoseconds}];

    struct Match {
        const std::string* name;
        EntryStatus status;
    };
    std::vector<Match> matches;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string& oldName = record.oldNames[i];
        const std::string& newName = record.newNames[i];
        const std::optional<FileIdentity>& identity = record.identities[i];
        if (oldName == newName || !identity)
            continue;  // a row that never moved anything
        if (!isPlainName(oldName)
            || (by == IdentityBy::Content && alike[{identity->size, identity->seconds, identity->nanoseconds}] > 1)) {
            located.lost[i] = 1;
            continue;
        }
        // The usual case, after a finished run: at the new name, and only there.
        if (isPlainName(newName)) {
            const std::optional<EntryStatus> status = entryStatus(folderFd, newName);
            if (status && status->links == 1 && isSameFile(*identity, status->identity, by)) {
                located.from[i] = newName;
                continue;
            }
        }
        matches.clear();
        const std::string* candidates[] = {
            &oldName, &newName,
            i < record.temporaryNames.size() ? &record.temporaryNames[i] : nullptr,
            i < record.undoTemporaryNames.size() ? &record.undoTemporaryNames[i] : nullptr,
        };
        for (const std::string* name : candidates) {
            if (name == nullptr || !isPlainName(*name)
                || std::any_of(matches.begin(), matches.end(), [&](const Match& m) { return *m.name == *name; }))
                continue;
            if (const auto status = entryStatus(folderFd, *name); status && isSameFile(*identity, status->identity, by))
                matches.push_back({name, *status});
        }
        if (matches.empty()) {
            located.lost[i] = 1;
            continue;
        }
        const Match& kept = matches.front();
        const bool oneFile = std::all_of(matches.begin() + 1, matches.end(), [&](const Match& m) {
            return m.status.device == kept.status.device && m.status.identity.inode == kept.status.identity.inode
                && m.status.links >= 2;
        });
        if (!oneFile) {
            located.lost[i] = 1;  // two files alike: which is this row's cannot be told
            continue;
        }
        for (auto m = matches.begin() + 1; m != matches.end(); ++m)
            located.strays.push_back(*m->name);
        located.from[i] = *kept.name;
    }
    return located;
}

// Shown after the re-listing, which rewrites the note from the new plan.
void showFailures(FormState& form, std::size_t failures, const char* text)
{
    if (failures > 0)
        form.setStatusNote(std::to_string(failures) + text);
}

} // namespace

void Engine::Button1Click()
{
    const std::vector<std::string>& before = form_.beforeRows();
    const std::vector<std::string>& after = form_.afterRows();
    if (before.empty() || after.size() != before.size())
        return;
    if (!form_.confirm(confirmationText(folderPath_, before, after)) || after.size() != before.size())
        return;

    WaitCursor wait(form_);
    // Every rename goes through this handle, opened once and checked to be
    // the folder that was listed: a path that leads elsewhere by now must
    // not have its files renamed.
    const FolderHandle folder(folderPath_);
    const FolderIdentity folderId = checkListedFolder(folder, folderPath_, listedFolder_);

    // The listing the user saw is the folder's picture for the plan.
    const RenamePlan plan = planRenames(before, after, unlistedNames_);
    std::vector<std::optional<FileIdentity>> identities(before.size());
    for (const RenameStep& step : plan.steps)
        if (step.kind != RenameStep::OutOfTemporary)
            if (const auto status = entryStatus(folder.fd(), before[step.row]))
                identities[step.row] = status->identity;

    // Every pair is on disk before the first file moves; a journal that
    // cannot be written stops the run here, with nothing renamed.
    const RunHeader header{newRunId(), folderPath_, folderId, identityByFor(folder.fd())};
    RunJournal journal(journalPath_);
    journal.record(header, before, after, plan.temporaryNames, identities);
    undoRun_ = header.id;

    std::vector<char> failed = refusedFlags(plan, before.size());
    performRenames(folder.fd(), before, after, plan, 0, plan.steps.size(), failed);
    // A journal left at Planned (the folder could not be synced, or the mark
    // not saved) still undoes exactly; it only offers the undo at start-up
    // whatever the names look like.
    std::optional<AppError> markError;
    if (syncFolder(folder)) {
        try {
            journal.markFinished();
        } catch (const AppError& error) {
            markError = error;
        }
    }
    const std::size_t failures = failureCount(failed);

    appendToHistory(form_);
    ListF(folderPath_);
    form_.setUndoEnabled(true);
    showFailures(form_, failures, " 個のﾌｧｲﾙを変更できませんでした");
    form_.focusExitButton();
    if (markError)
        throw *markError;
}

void Engine::Undo1Click()
{
    WaitCursor wait(form_);
    UndoJournal journal(journalPath_);
    const JournalRecord& record = journal.record();

    // Undo done is undo gone. Without identities an undo cut short cannot
    // be told from a finished one, so it is not repeated either.
    if (record.oldNames.empty() || record.state == RunState::Undone
        || (!record.recordsIdentities && record.state == RunState::Undoing)) {
        undoRun_.clear();
        form_.setUndoEnabled(false);
        ListF(folderPath_);
        return;
    }
    if (record.header.id != undoRun_) {
        form_.setUndoEnabled(false);
        throw AppError("最後の変更は別のｳｨﾝﾄﾞｳで行われたため、元に戻せません");
    }
    const FolderHandle folder(folderPath_);
    const FolderIdentity folderId = checkListedFolder(folder, folderPath_, listedFolder_);
    if (record.hasFolderId && !isRecordedFolder(record.header, folderId, folderPath_)) {
        form_.setUndoEnabled(false);
        throw AppError(formatMessage("最後の変更は %s で行われたため、このﾌｫﾙﾀﾞでは元に戻せません", record.header.folder));
    }

    const std::vector<std::string>& to = record.oldNames;
    std::vector<std::string> from;
    std::vector<char> lost;
    RenamePlan plan;
    if (record.recordsIdentities) {
        Located located = locateFiles(folder.fd(), record);
        for (const std::string& stray : located.strays)
            unlinkat(folder.fd(), stray.c_str(), 0);
        from = std::move(located.from);
        lost = std::move(located.lost);
        // Every source was just found where it is. An old name held by a
        // file outside the set only makes its row fail: nothing is replaced.
        plan = planRenames(from, to, from, unlistedNames_);
    } else {
        // Written by an earlier version: names are all there is. Back from
        // the new name to the old; a row that went through a temporary name
        // and still sits there (the run was stopped mid-cycle) comes back
        // from it. A cycle the run never opened is left alone: its
        // temporary name is absent, so that row is refused.
        from = record.newNames;
        for (std::size_t i = 0; i < record.temporaryNames.size(); ++i) {
            const std::string& temporary = record.temporaryNames[i];
            if (temporary.empty())
                continue;
            if (!record.closing || (isPlainName(temporary) && entryExists(folder.fd(), temporary)))
                from[i] = temporary;
        }
        lost.assign(from.size(), 0);
        plan = planRenames(from, to, form_.beforeRows(), unlistedNames_);
    }
    journal.markUndoing(plan.temporaryNames);
    std::vector<char> failed = refusedFlags(plan, from.size());
    performRenames(folder.fd(), from, to, plan, 0, plan.steps.size(), failed);
    std::optional<AppError> markError;
    if (syncFolder(folder)) {
        try {
            journal.markUndone();
        } catch (const AppError& error) {
            markError = error;
        }
    }
    std::size_t failures = 0;
    for (std::size_t i = 0; i < from.size(); ++i)
        failures += failed[i] || lost[i];

    undoRun_.clear();
    form_.setUndoEnabled(false);
    ListF(folderPath_);
    showFailures(form_, failures, " 個のﾌｧｲﾙを戻せませんでした");
    if (markError)
        throw *markError;
}

void Engine::startupUndoCheck(const std::string& lastHistoryText)
{
    const std::optional<JournalHead> head = readJournalHead(journalPath_, lastHistoryText);
    if (!head || head->state == RunState::Undone)
        return;
    const std::vector<std::string>& before = form_.beforeRows();
    const bool looksLikeResult = head->count >= 0 && before.size() == static_cast<std::size_t>(head->count) + 1
        && before.front() == head->firstNewName;
    bool offered = false;
    if (!head->recordsIdentities) {
        offered = head->state != RunState::Undoing && looksLikeResult;
    } else {
        // A run or an undo cut short is offered whatever the names look like:
        // the undo finds each file by what it is.
        const bool here = head->hasFolderId && listedFolder_ && isRecordedFolder(head->header, *listedFolder_, folderPath_);
        offered = here && (head->state != RunState::Finished || looksLikeResult);
    }
    if (offered) {
        undoRun_ = head->header.id;
        form_.setUndoEnabled(true);
    }
}

} // namespace kirabo
