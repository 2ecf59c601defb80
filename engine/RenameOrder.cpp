#include "RenameOrder.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "CaseFold.h"
#include "PlainName.h"
#include "RenameNoReplace.h"
#include "Utf8.h"

namespace kirabo {

namespace {

constexpr std::uint32_t noRow = UINT32_MAX;

// What one name means to the set: the folder holds it, a row moves away from
// it, a row moves onto it. One table answers every question of the planning.
struct NameUse {
    std::uint32_t fromRow = noRow;
    std::uint32_t toRow = noRow;
    bool present = false;
};

// Name -> use, by open addressing over one array: a run over a large folder
// looks up every name two or three times, and a table of separately
// allocated nodes spends most of its time waiting for memory. Names are
// views of the caller's strings, which outlive the planning. A reference
// returned is good until the next name is added.
class NameTable {
public:
    explicit NameTable(std::size_t expected)
    {
        entries_.reserve(expected);
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, 0);
    }

    NameUse* find(std::string_view name)
    {
        const std::uint64_t hash = hashOf(name);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0)
                return nullptr;
            if (matches(slot, hash, name))
                return &entries_[index(slot)].use;
        }
    }

    // The name's entry, added when missing.
    NameUse& operator[](std::string_view name)
    {
        if ((entries_.size() + 1) * 2 > slots_.size())
            grow();
        const std::uint64_t hash = hashOf(name);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                entries_.push_back({name, {}});
                slots_[at] = slotFor(hash, entries_.size() - 1);
                return entries_.back().use;
            }
            if (matches(slot, hash, name))
                return entries_[index(slot)].use;
        }
    }

private:
    struct Entry {
        std::string_view name;
        NameUse use;
    };

    // A slot holds the hash's upper half and the entry's index + 1; 0 is free.
    static std::uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
    static std::uint64_t slotFor(std::uint64_t hash, std::size_t index)
    {
        return (hash & 0xFFFFFFFF00000000u) | (index + 1);
    }
    static std::size_t index(std::uint64_t slot) { return (slot & 0xFFFFFFFFu) - 1; }
    bool matches(std::uint64_t slot, std::uint64_t hash, std::string_view name) const
    {
        return (slot >> 32) == (hash >> 32) && entries_[index(slot)].name == name;
    }
    std::size_t mask() const { return slots_.size() - 1; }

    void grow()
    {
        slots_.assign(slots_.size() * 2, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = hashOf(entries_[i].name);
            std::size_t at = hash & mask();
            while (slots_[at] != 0)
                at = (at + 1) & mask();
            slots_[at] = slotFor(hash, i);
        }
    }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> slots_;
};

enum class RowState : std::uint8_t { Pending, Nothing, Refused };

class Planner {
public:
    // `listed` null: the sources are the listed files.
    Planner(const std::vector<std::string>& from, const std::vector<std::string>& to,
            const std::vector<std::string>* listed, const std::unordered_set<std::string>& unlisted,
            bool ignoresCase, const std::vector<std::uint32_t>& folderOrder)
        : from_(from), to_(to), listed_(listed), folderOrder_(folderOrder), rows_(from.size()),
          state_(rows_, RowState::Pending), reason_(rows_),
          blocker_(rows_, noRow), waiter_(rows_, noRow),
          names_((listed ? listed->size() : rows_) + unlisted.size() + rows_ + 16),  // folder + targets
          sourcesAreListed_(listed == nullptr), ignoresCase_(ignoresCase)
    {
        if (ignoresCase_) {
            foldedFrom_.reserve(rows_);
            foldedTo_.reserve(rows_);
            for (std::size_t i = 0; i < rows_; ++i) {
                foldedFrom_.push_back(foldedName(from_[i]));
                foldedTo_.push_back(foldedName(to_[i]));
            }
        }
        if (listed)
            for (const auto& name : *listed)
                names_[keyOf(name)].present = true;
        for (const auto& name : unlisted)
            names_[keyOf(name)].present = true;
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
    void refuse(std::size_t row, RefusalReason why)
    {
        state_[row] = RowState::Refused;
        reason_[row] = why;
    }

    void claimSources()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            // A listed source is entered here, saving a second look-up per row.
            NameUse* listed = nullptr;
            if (sourcesAreListed_) {
                listed = &names_[fromKey(i)];
                listed->present = true;
            }
            if (from_[i] == to_[i]) {
                state_[i] = RowState::Nothing;
                continue;
            }
            if (!isPlainName(from_[i]) || !isPlainName(to_[i])) {
                refuse(i, RefusalReason::NotPlain);
                continue;
            }
            NameUse* use = sourcesAreListed_ ? listed : names_.find(fromKey(i));
            if (use == nullptr || !use->present) {
                refuse(i, RefusalReason::NotInFolder);
            } else if (use->fromRow != noRow) {
                // The same file cannot go two ways; an exact repeat is the
                // same move and is done once.
                if (to_[use->fromRow] == to_[i])
                    state_[i] = RowState::Nothing;
                else
                    refuse(i, RefusalReason::SourceTwice);
            } else {
                use->fromRow = static_cast<std::uint32_t>(i);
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
            NameUse& use = names_[toKey(i)];
            if (use.toRow != noRow) {
                // An earlier row has this target, or one the folder takes for it.
                refuse(i, to_[use.toRow] == to_[i] ? RefusalReason::TargetTaken : RefusalReason::TargetSameToFolder);
                continue;
            }
            use.toRow = static_cast<std::uint32_t>(i);
            if (use.present && use.fromRow == noRow)
                refuse(i, RefusalReason::TargetHeld);
            else
                blocker_[i] = use.fromRow;
        }
    }

    // A row whose target is held by a row that can never move cannot
    // succeed either, nor can the rows waiting for it in turn.
    void refuseWaitersOfRefused()
    {
        std::vector<std::uint32_t> waiting(rows_, noRow);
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

    // The rows in the order their sources appear in the folder; nothing
    // when that order is not known or does not fit the rows.
    std::vector<std::uint32_t> rowsInFolderOrder()
    {
        std::vector<std::uint32_t> order;
        if (folderOrder_.empty())
            return order;
        std::vector<char> taken(rows_, 0);
        order.reserve(rows_);
        if (sourcesAreListed_) {
            if (folderOrder_.size() != rows_)
                return {};
            for (const std::uint32_t row : folderOrder_) {
                if (row >= rows_ || taken[row])
                    return {};
                taken[row] = 1;
                order.push_back(row);
            }
            return order;
        }
        std::string folded;
        for (const std::uint32_t at : folderOrder_) {
            if (at >= listed_->size())
                return {};
            const std::string& name = (*listed_)[at];
            const NameUse* use = names_.find(ignoresCase_ ? std::string_view(folded = foldedName(name))
                                                          : std::string_view(name));
            if (use != nullptr && use->fromRow != noRow && !taken[use->fromRow]) {
                taken[use->fromRow] = 1;
                order.push_back(use->fromRow);
            }
        }
        for (std::size_t i = 0; i < rows_; ++i)
            if (!taken[i])
                order.push_back(static_cast<std::uint32_t>(i));
        return order;
    }

    // A chain starts with a row whose target is free; each row after it
    // takes the name the one before has just left. Chains start in the
    // folder's order where it is known, else in row order; the chain of the
    // first row goes first all the same, as the start-up check looks for
    // the first row's new name to tell a run that was stopped early.
    void orderChains()
    {
        const std::vector<std::uint32_t> order = rowsInFolderOrder();
        if (!order.empty())
            orderChainFrom(chainHeadOf(0));
        for (std::size_t k = 0; k < rows_; ++k)
            orderChainFrom(order.empty() ? k : order[k]);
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
            plan_.steps.push_back({i, RenameStep::IntoTemporary});
            state_[i] = RowState::Nothing;
            for (std::uint32_t j = waiter_[i]; j != noRow && j != i; j = waiter_[j]) {
                plan_.steps.push_back({j, RenameStep::Direct});
                state_[j] = RowState::Nothing;
            }
            closing.push_back(i);
        }
        plan_.firstClosingStep = plan_.steps.size();
        for (std::size_t i : closing)
            plan_.steps.push_back({i, RenameStep::OutOfTemporary});
    }

    // Visible and plainly temporary, so a crash mid-cycle leaves the file
    // where the user sees it; unique in the folder and in the set.
    void assignTemporaryName(std::size_t row)
    {
        for (;;) {
            std::string name = "kirabo-tmp-" + std::to_string(++temporaryCount_) + "-" + from_[row];
            name.resize(cutUtf8(name, longestName).size());
            if (names_.find(keyOf(name)) != nullptr)
                continue;
            if (plan_.temporaryNames.empty())
                plan_.temporaryNames.resize(rows_);
            plan_.temporaryNames[row] = std::move(name);
            names_[keyOf(plan_.temporaryNames[row])].present = true;
            return;
        }
    }

    // The name as the folder compares it. Keys of names other than the rows'
    // own are kept in `otherKeys_`, whose elements never move.
    std::string_view keyOf(const std::string& name)
    {
        if (!ignoresCase_)
            return name;
        return otherKeys_.emplace_back(foldedName(name));
    }
    std::string_view fromKey(std::size_t i) const
    {
        return ignoresCase_ ? std::string_view(foldedFrom_[i]) : std::string_view(from_[i]);
    }
    std::string_view toKey(std::size_t i) const
    {
        return ignoresCase_ ? std::string_view(foldedTo_[i]) : std::string_view(to_[i]);
    }

    const std::vector<std::string>& from_;
    const std::vector<std::string>& to_;
    const std::vector<std::string>* listed_;
    const std::vector<std::uint32_t>& folderOrder_;
    std::size_t rows_;
    std::vector<RowState> state_;
    std::vector<RefusalReason> reason_;  // set with a row's refusal
    std::vector<std::uint32_t> blocker_;  // the row whose source is this row's target
    std::vector<std::uint32_t> waiter_;   // the row whose target is this row's source
    NameTable names_;
    bool sourcesAreListed_;
    bool ignoresCase_;
    std::vector<std::string> foldedFrom_, foldedTo_;
    std::deque<std::string> otherKeys_;
    std::size_t temporaryCount_ = 0;
    RenamePlan plan_;
};

// A driver may report a rename as done that changed nothing; on a folder
// that ignores case only the folder's own reading shows the spelling.
void failSpellingsNotTaken(int folderFd, const std::vector<std::string>& to, const RenamePlan& plan,
                           std::size_t begin, std::size_t end, std::vector<char>& failed)
{
    // Where each row should be now: its last step in the range decides.
    std::vector<const std::string*> expected(to.size(), nullptr);
    for (std::size_t s = begin; s < end; ++s) {
        const RenameStep step = plan.steps[s];
        expected[step.row] =
            step.kind == RenameStep::IntoTemporary ? &plan.temporaryNames[step.row] : &to[step.row];
    }
    const std::vector<std::string> names = entrySpellings(folderFd);
    const std::unordered_set<std::string_view> held(names.begin(), names.end());
    for (std::size_t r = 0; r < expected.size(); ++r)
        if (expected[r] != nullptr && !failed[r] && !held.contains(*expected[r]))
            failed[r] = 1;
}

} // namespace

RenamePlan planRenames(const std::vector<std::string>& from, const std::vector<std::string>& to,
                       const std::vector<std::string>& listed,
                       const std::unordered_set<std::string>& unlisted, bool ignoresCase,
                       const std::vector<std::uint32_t>& folderOrder)
{
    return Planner(from, to, &listed, unlisted, ignoresCase, folderOrder).run();
}

RenamePlan planRenames(const std::vector<std::string>& from, const std::vector<std::string>& to,
                       const std::unordered_set<std::string>& unlisted, bool ignoresCase,
                       const std::vector<std::uint32_t>& folderOrder)
{
    return Planner(from, to, nullptr, unlisted, ignoresCase, folderOrder).run();
}

std::size_t performRenames(int folderFd, const std::vector<std::string>& from,
                           const std::vector<std::string>& to, const RenamePlan& plan,
                           std::size_t begin, std::size_t end, std::vector<char>& failed,
                           const StepControl& control)
{
    // The step of the ladder this folder allows, as far as known; the first
    // rename finds it where it is not, and the rest go straight to it.
    FolderRules rules = folderRules(folderFd);
    const std::size_t moving = plan.firstClosingStep;
    std::size_t reached = end;
    for (std::size_t s = begin; s < end; ++s) {
        if (control.work) {
            if (s < control.stoppableEnd && control.work->stopRequested()) {
                reached = s;
                break;
            }
            control.work->report(std::min(s, moving), moving, control.what);
        }
        const RenameStep step = plan.steps[s];
        const std::size_t r = step.row;
        int error = 0;
        switch (step.kind) {
        case RenameStep::Direct:
            error = renameWithoutReplacing(folderFd, rules, from[r], to[r]);
            break;
        case RenameStep::IntoTemporary:
            error = renameWithoutReplacing(folderFd, rules, from[r], plan.temporaryNames[r]);
            break;
        case RenameStep::OutOfTemporary:
            if (failed[r])
                continue;  // the file never left its name
            error = renameWithoutReplacing(folderFd, rules, plan.temporaryNames[r], to[r]);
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

} // namespace kirabo
