#include "RenameOrder.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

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

enum class RowState : std::uint8_t { Pending, Nothing, Refused };

class Planner {
public:
    Planner(const std::vector<std::string>& from, const std::vector<std::string>& to,
            const FolderEntries& present)
        : from_(from), to_(to), rows_(from.size()), state_(rows_, RowState::Pending),
          blocker_(rows_, noRow), waiter_(rows_, noRow)
    {
        names_.reserve(present.files.size() + present.others.size() + 2 * rows_);
        for (const auto& name : present.files)
            names_[name].present = true;
        for (const auto& name : present.others)
            names_[name].present = true;
        plan_.temporaryNames.resize(rows_);
    }

    RenamePlan run()
    {
        claimSources();
        claimTargets();
        findBlockers();
        orderChains();
        orderCycles();
        for (std::size_t i = 0; i < rows_; ++i)
            if (state_[i] == RowState::Refused)
                plan_.refusedRows.push_back(i);
        return std::move(plan_);
    }

private:
    void claimSources()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (from_[i] == to_[i]) {
                state_[i] = RowState::Nothing;
                continue;
            }
            if (!isPlainName(from_[i]) || !isPlainName(to_[i])) {
                state_[i] = RowState::Refused;
                continue;
            }
            NameUse& use = names_[from_[i]];
            if (!use.present) {
                state_[i] = RowState::Refused;
            } else if (use.fromRow != noRow) {
                // The same file cannot go two ways; an exact repeat is the
                // same move and is done once.
                state_[i] = to_[use.fromRow] == to_[i] ? RowState::Nothing : RowState::Refused;
            } else {
                use.fromRow = static_cast<std::uint32_t>(i);
            }
        }
    }

    void claimTargets()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending)
                continue;
            NameUse& use = names_[to_[i]];
            if (use.toRow != noRow) {
                state_[i] = RowState::Refused;  // an earlier row has this target
                continue;
            }
            use.toRow = static_cast<std::uint32_t>(i);
            if (use.present && use.fromRow == noRow)
                state_[i] = RowState::Refused;  // held by an entry that stays
            else
                blocker_[i] = use.fromRow;
        }
    }

    // Targets are unique among pending rows, so every row blocks at most one
    // other: the rows form simple chains and cycles.
    void findBlockers()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending)
                continue;
            const std::uint32_t b = blocker_[i];
            if (b == noRow || state_[b] != RowState::Pending) {
                // A refused holder never moves: the row is tried all the same
                // and fails without harm, as the rename never replaces.
                blocker_[i] = noRow;
                continue;
            }
            waiter_[b] = static_cast<std::uint32_t>(i);
        }
    }

    // A chain starts with a row whose target is free; each row after it
    // takes the name the one before has just left.
    void orderChains()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (state_[i] != RowState::Pending || blocker_[i] != noRow)
                continue;
            for (std::uint32_t j = static_cast<std::uint32_t>(i); j != noRow; j = waiter_[j]) {
                plan_.steps.push_back({j, RenameStep::Direct});
                state_[j] = RowState::Nothing;  // ordered
            }
        }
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
            if (names_.find(name) != names_.end())
                continue;
            plan_.temporaryNames[row] = std::move(name);
            names_[plan_.temporaryNames[row]].present = true;
            return;
        }
    }

    const std::vector<std::string>& from_;
    const std::vector<std::string>& to_;
    std::size_t rows_;
    std::vector<RowState> state_;
    std::vector<std::uint32_t> blocker_;  // the row whose source is this row's target
    std::vector<std::uint32_t> waiter_;   // the row whose target is this row's source
    std::unordered_map<std::string_view, NameUse> names_;
    std::size_t temporaryCount_ = 0;
    RenamePlan plan_;
};

} // namespace

RenamePlan planRenames(const std::vector<std::string>& from, const std::vector<std::string>& to,
                       const FolderEntries& present)
{
    return Planner(from, to, present).run();
}

void performRenames(int folderFd, const std::vector<std::string>& from,
                    const std::vector<std::string>& to, const RenamePlan& plan,
                    std::size_t begin, std::size_t end, std::vector<char>& failed)
{
    for (std::size_t s = begin; s < end; ++s) {
        const RenameStep step = plan.steps[s];
        const std::size_t r = step.row;
        int error = 0;
        switch (step.kind) {
        case RenameStep::Direct:
            error = renameWithoutReplacing(folderFd, from[r], to[r]);
            break;
        case RenameStep::IntoTemporary:
            error = renameWithoutReplacing(folderFd, from[r], plan.temporaryNames[r]);
            break;
        case RenameStep::OutOfTemporary:
            if (failed[r])
                continue;  // the file never left its name
            error = renameWithoutReplacing(folderFd, plan.temporaryNames[r], to[r]);
            break;
        }
        if (error != 0)
            failed[r] = 1;
    }
}

std::vector<char> refusedFlags(const RenamePlan& plan, std::size_t rowCount)
{
    std::vector<char> flags(rowCount, 0);
    for (std::size_t r : plan.refusedRows)
        flags[r] = 1;
    return flags;
}

} // namespace kirabo
