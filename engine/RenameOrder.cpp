#include "RenameOrder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "CaseFold.h"
#include "NameIndex.h"
#include "PlainName.h"
#include "RenameNoReplace.h"
#include "Utf8.h"

namespace kirabo {

namespace {

constexpr std::uint32_t noRow = UINT32_MAX;
static_assert(sizeof(RenameStep) == 4);

enum class RowState : std::uint8_t { Pending, Nothing, Refused };

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

class Planner {
public:
    // `listed` null: the sources are the listed files.
    Planner(NameView from, NameView to, const NameView* listed, const std::unordered_set<std::string>& unlisted,
            bool ignoresCase, const std::vector<std::uint32_t>& folderOrder)
        : from_(from), to_(to), listed_(listed ? *listed : from), folderOrder_(folderOrder), rows_(from.size()),
          listedCount_(listed ? listed->size() : rows_), state_(rows_, RowState::Pending), reason_(rows_),
          blocker_(rows_, noRow), waiter_(rows_, noRow), sourcesAreListed_(listed == nullptr),
          ignoresCase_(ignoresCase), listedIndex_(listedCount_, ListedKey{this}), claimedBy_(listedCount_, noRow),
          targets_(rows_, TargetKey{this})
    {
        if (rows_ >= mostPlannedRows)
            throw std::length_error("too many rows to plan");
        if (ignoresCase_) {
            foldedFrom_.reserve(rows_);
            foldedTo_.reserve(rows_);
            for (std::size_t i = 0; i < rows_; ++i) {
                foldedFrom_.push_back(foldedName(from_[i]));
                foldedTo_.push_back(foldedName(to_[i]));
            }
            if (listed) {
                foldedListed_.reserve(listed->size());
                for (std::size_t at = 0; at < listed->size(); ++at)
                    foldedListed_.push_back(foldedName((*listed)[at]));
            }
        }
        // What the folder holds: the listed files, each name once, and the
        // other entries.
        for (std::uint32_t at = 0; at < listedCount_; ++at)
            (void)listedIndex_.findOrInsert(at);
        for (const auto& name : unlisted)
            others_.emplace(keyOf(name), noRow);
        plan_.steps.reserve(rows_);
    }

    RenamePlan run()
    {
        claimSources();
        claimTargets();
        refuseWaitersOfRefused();
        findBlockers();
        orderChains();
        orderCycles();
        for (std::size_t i = 0; i < rows_; ++i)
            if (state_[i] == RowState::Refused) {
                plan_.refusedRows.push_back(i);
                plan_.refusalReasons.push_back(reason_[i]);
            }
        return std::move(plan_);
    }

private:
    // Keys by position, for the indexes.
    struct ListedKey {
        const Planner* planner;
        std::string_view operator()(std::uint32_t at) const { return planner->listedKey(at); }
    };
    struct TargetKey {
        const Planner* planner;
        std::string_view operator()(std::uint32_t row) const { return planner->toKey(row); }
    };

    void refuse(std::size_t row, RefusalReason why)
    {
        state_[row] = RowState::Refused;
        reason_[row] = why;
    }

    // The row that moves away from the entry `key`, when the folder holds
    // that entry: noRow while none does. Null when the folder does not hold it.
    std::uint32_t* claimOf(std::string_view key)
    {
        if (const auto at = listedIndex_.find(key))
            return &claimedBy_[*at];
        if (others_.empty())
            return nullptr;
        const auto other = others_.find(key);
        return other == others_.end() ? nullptr : &other->second;
    }

    void claimSources()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (from_[i] == to_[i]) {
                state_[i] = RowState::Nothing;
                continue;
            }
            if (!isPlainName(from_[i]) || !isPlainName(to_[i])) {
                refuse(i, RefusalReason::NotPlain);
                continue;
            }
            std::uint32_t* claim = claimOf(fromKey(i));
            if (claim == nullptr) {
                refuse(i, RefusalReason::NotInFolder);
            } else if (*claim != noRow) {
                // The same file cannot go two ways; an exact repeat is the
                // same move and is done once.
                if (to_[*claim] == to_[i])
                    state_[i] = RowState::Nothing;
                else
                    refuse(i, RefusalReason::SourceTwice);
            } else {
                *claim = static_cast<std::uint32_t>(i);
            }
        }
    }

    void claimTargets()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending)
                continue;
            // A change of case only finds its own source here: a cycle of
            // one row, which passes through a temporary name.
            if (const auto earlier = targets_.findOrInsert(static_cast<std::uint32_t>(i))) {
                // An earlier row has this target, or one the folder takes for it.
                refuse(i, to_[*earlier] == to_[i] ? RefusalReason::TargetTaken : RefusalReason::TargetSameToFolder);
                continue;
            }
            const std::uint32_t* holder = claimOf(toKey(i));
            if (holder != nullptr && *holder == noRow)
                refuse(i, RefusalReason::TargetHeld);
            else
                blocker_[i] = holder != nullptr ? *holder : noRow;
        }
    }

    // A row whose target is held by a row that can never move cannot
    // succeed either, nor can the rows waiting for it in turn.
    void refuseWaitersOfRefused()
    {
        // The rows waiting on each row, whatever its state, are noted in
        // waiter_ for now; findBlockers notes them anew among pending rows.
        std::vector<std::uint32_t>& waiting = waiter_;
        for (std::size_t i = 0; i < rows_; ++i)
            if (state_[i] == RowState::Pending && blocker_[i] != noRow && blocker_[i] != i)
                waiting[blocker_[i]] = static_cast<std::uint32_t>(i);
        for (std::size_t r = 0; r < rows_; ++r) {
            if (state_[r] != RowState::Refused)
                continue;
            for (std::uint32_t j = waiting[r]; j != noRow && state_[j] == RowState::Pending; j = waiting[j])
                refuse(j, RefusalReason::WaitsOnRefused);
        }
    }

    // Targets are unique among pending rows, so every row blocks at most one
    // other: the rows form simple chains and cycles. Holders that never
    // move have been refused with their waiters already.
    void findBlockers()
    {
        std::fill(waiter_.begin(), waiter_.end(), noRow);
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending)
                continue;
            const std::uint32_t b = blocker_[i];
            if (b == noRow || state_[b] != RowState::Pending) {
                blocker_[i] = noRow;
                continue;
            }
            waiter_[b] = static_cast<std::uint32_t>(i);
        }
    }

    // The rows in the order their sources appear in the folder: the given
    // order itself where it holds the rows, else one made in `made`; null
    // when that order is not known or does not fit the rows.
    const std::vector<std::uint32_t>* rowsInFolderOrder(std::vector<std::uint32_t>& made)
    {
        if (folderOrder_.empty())
            return nullptr;
        if (sourcesAreListed_)
            return holdsEachRowOnce(folderOrder_, rows_) ? &folderOrder_ : nullptr;
        std::vector<char> taken(rows_, 0);
        made.reserve(rows_);
        for (const std::uint32_t at : folderOrder_) {
            if (at >= listedCount_)
                return nullptr;
            const auto first = listedIndex_.find(listedKey(at));
            const std::uint32_t row = first ? claimedBy_[*first] : noRow;
            if (row != noRow && !taken[row]) {
                taken[row] = 1;
                made.push_back(row);
            }
        }
        for (std::size_t i = 0; i < rows_; ++i)
            if (!taken[i])
                made.push_back(static_cast<std::uint32_t>(i));
        return &made;
    }

    // A chain starts with a row whose target is free; each row after it
    // takes the name the one before has just left. Chains start in the
    // folder's order where it is known, else in row order; the chain of the
    // first row goes first all the same, as the start-up check looks for
    // the first row's new name to tell a run that was stopped early.
    void orderChains()
    {
        std::vector<std::uint32_t> made;
        const std::vector<std::uint32_t>* order = rowsInFolderOrder(made);
        if (order != nullptr)
            orderChainFrom(chainHeadOf(0));
        for (std::size_t k = 0; k < rows_; ++k)
            orderChainFrom(order == nullptr ? k : (*order)[k]);
    }

    void orderChainFrom(std::size_t i)
    {
        if (i >= rows_ || state_[i] != RowState::Pending || blocker_[i] != noRow)
            return;
        for (std::uint32_t j = static_cast<std::uint32_t>(i); j != noRow; j = waiter_[j]) {
            plan_.steps.push_back({j, RenameStep::Direct});
            state_[j] = RowState::Nothing;  // ordered
        }
    }

    // The row that starts `row`'s chain; none when `row` lies on a cycle.
    std::size_t chainHeadOf(std::size_t row) const
    {
        if (row >= rows_)
            return noRow;
        std::size_t head = row;
        for (std::size_t walked = 0; blocker_[head] != noRow; ++walked) {
            if (walked == rows_)
                return noRow;
            head = blocker_[head];
        }
        return head;
    }

    // What is still pending lies on cycles. One member steps aside to a
    // temporary name, the rest follow one another, and the member takes its
    // target at the very end.
    void orderCycles()
    {
        std::vector<std::size_t> closing;
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending)
                continue;
            assignTemporaryName(i);
            plan_.steps.push_back({static_cast<std::uint32_t>(i), RenameStep::IntoTemporary});
            state_[i] = RowState::Nothing;
            for (std::uint32_t j = waiter_[i]; j != noRow && j != i; j = waiter_[j]) {
                plan_.steps.push_back({j, RenameStep::Direct});
                state_[j] = RowState::Nothing;
            }
            closing.push_back(i);
        }
        plan_.firstClosingStep = plan_.steps.size();
        for (std::size_t i : closing)
            plan_.steps.push_back({static_cast<std::uint32_t>(i), RenameStep::OutOfTemporary});
    }

    // Visible and plainly temporary, so a crash mid-cycle leaves the file
    // where the user sees it; unique in the folder and in the set.
    void assignTemporaryName(std::size_t row)
    {
        for (;;) {
            std::string name = "kirabo-tmp-" + std::to_string(++temporaryCount_) + "-";
            name += from_[row];
            name.resize(cutUtf8(name, longestName).size());
            std::string key = keyOf(name);
            if (listedIndex_.find(key) || targets_.find(key) || others_.contains(key))
                continue;
            if (plan_.temporaryNames.empty())
                plan_.temporaryNames.resize(rows_);
            plan_.temporaryNames[row] = std::move(name);
            others_.emplace(std::move(key), noRow);
            return;
        }
    }

    // The name as the folder compares it.
    std::string keyOf(std::string_view name) const { return ignoresCase_ ? foldedName(name) : std::string(name); }
    std::string_view listedKey(std::uint32_t at) const
    {
        if (sourcesAreListed_)
            return fromKey(at);
        return ignoresCase_ ? std::string_view(foldedListed_[at]) : listed_[at];
    }
    std::string_view fromKey(std::size_t i) const { return ignoresCase_ ? std::string_view(foldedFrom_[i]) : from_[i]; }
    std::string_view toKey(std::size_t i) const { return ignoresCase_ ? std::string_view(foldedTo_[i]) : to_[i]; }

    NameView from_;
    NameView to_;
    NameView listed_;  // the sources themselves when they are the listing
    const std::vector<std::uint32_t>& folderOrder_;
    std::size_t rows_;
    std::size_t listedCount_;
    std::vector<RowState> state_;
    std::vector<RefusalReason> reason_;   // set with a row's refusal
    std::vector<std::uint32_t> blocker_;  // the row whose source is this row's target
    std::vector<std::uint32_t> waiter_;   // the row whose target is this row's source
    bool sourcesAreListed_;
    bool ignoresCase_;
    std::vector<std::string> foldedFrom_, foldedTo_, foldedListed_;
    // The folder's entries: the listed ones by their first position, each
    // with the row that moves away from it; the others (entries not listed,
    // temporary names taken) by name.
    NameIndex<ListedKey> listedIndex_;
    std::vector<std::uint32_t> claimedBy_;
    std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> others_;
    NameIndex<TargetKey> targets_;  // the pending rows, by their targets
    std::size_t temporaryCount_ = 0;
    RenamePlan plan_;
};

// A driver may report a rename as done that changed nothing; on a folder
// that ignores case only the folder's own reading shows the spelling.
void failSpellingsNotTaken(int folderFd, NameView to, const RenamePlan& plan, std::size_t begin, std::size_t end,
                           std::vector<char>& failed)
{
    // Where each row should be now: its last step in the range decides.
    std::vector<std::optional<std::string_view>> expected(to.size());
    for (std::size_t s = begin; s < end; ++s) {
        const RenameStep step = plan.steps[s];
        expected[step.row] =
            step.kind == RenameStep::IntoTemporary ? std::string_view(plan.temporaryNames[step.row]) : to[step.row];
    }
    const std::vector<std::string> names = entrySpellings(folderFd);
    const std::unordered_set<std::string_view> held(names.begin(), names.end());
    for (std::size_t r = 0; r < expected.size(); ++r)
        if (expected[r] && !failed[r] && !held.contains(*expected[r]))
            failed[r] = 1;
}

}  // namespace

RenamePlan planRenames(NameView from, NameView to, NameView listed, const std::unordered_set<std::string>& unlisted,
                       bool ignoresCase, const std::vector<std::uint32_t>& folderOrder)
{
    return Planner(from, to, &listed, unlisted, ignoresCase, folderOrder).run();
}

RenamePlan planRenames(NameView from, NameView to, const std::unordered_set<std::string>& unlisted, bool ignoresCase,
                       const std::vector<std::uint32_t>& folderOrder)
{
    return Planner(from, to, nullptr, unlisted, ignoresCase, folderOrder).run();
}

std::size_t performRenames(int folderFd, NameView from, NameView to, const RenamePlan& plan, std::size_t begin,
                           std::size_t end, std::vector<char>& failed, const StepControl& control)
{
    // The step of the ladder this folder allows, as far as known; the first
    // rename finds it where it is not, and the rest go straight to it.
    FolderRules rules = folderRules(folderFd);
    const std::size_t moving = plan.firstClosingStep;
    std::size_t reached = end;
    // The names as the calls take them, made in the same two buffers each step.
    std::string source, target;
    for (std::size_t s = begin; s < end; ++s) {
        if (control.work) {
            if (s < control.stoppableEnd && control.work->stopRequested()) {
                reached = s;
                break;
            }
            control.work->report(std::min(s, moving), moving, control.what);
        }
        if (control.attributes)
            control.attributes->keepFresh();
        const RenameStep step = plan.steps[s];
        const std::size_t r = step.row;
        int error = 0;
        switch (step.kind) {
        case RenameStep::Direct:
            error = renameWithoutReplacing(folderFd, rules, source.assign(from[r]), target.assign(to[r]));
            break;
        case RenameStep::IntoTemporary:
            error = renameWithoutReplacing(folderFd, rules, source.assign(from[r]), plan.temporaryNames[r]);
            break;
        case RenameStep::OutOfTemporary:
            if (failed[r])
                continue;  // the file never left its name
            error = renameWithoutReplacing(folderFd, rules, plan.temporaryNames[r], target.assign(to[r]));
            break;
        }
        if (error != 0)
            failed[r] = 1;
    }
    rememberFolderRules(folderFd, rules);
    if (begin < reached && rules.ignoresCase)
        failSpellingsNotTaken(folderFd, to, plan, begin, reached, failed);
    if (control.work && reached == end && end > begin)
        control.work->report(std::min(end, moving), moving, control.what);
    return reached;
}

bool holdsEachRowOnce(const std::vector<std::uint32_t>& order, std::size_t rows)
{
    if (order.size() != rows)
        return false;
    std::vector<char> taken(rows, 0);
    for (const std::uint32_t row : order) {
        if (row >= rows || taken[row])
            return false;
        taken[row] = 1;
    }
    return true;
}

std::size_t rowsAtTarget(const RenamePlan& plan, std::size_t reached, const std::vector<char>& failed)
{
    std::size_t rows = 0;
    for (std::size_t s = 0; s < reached && s < plan.steps.size(); ++s) {
        const RenameStep step = plan.steps[s];
        if (step.kind != RenameStep::IntoTemporary && !failed[step.row])
            ++rows;
    }
    return rows;
}

std::size_t firstOpeningStep(const RenamePlan& plan)
{
    for (std::size_t s = 0; s < plan.firstClosingStep; ++s)
        if (plan.steps[s].kind == RenameStep::IntoTemporary)
            return s;
    return plan.steps.size();
}

std::vector<char> refusedFlags(const RenamePlan& plan, std::size_t rowCount)
{
    std::vector<char> flags(rowCount, 0);
    for (std::size_t r : plan.refusedRows)
        flags[r] = 1;
    return flags;
}

}  // namespace kirabo
