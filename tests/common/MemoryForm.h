#pragma once
// A plain in-memory main window for the engine tests: every field, list, mark
// and enabled state the engine reads or writes, with what it last wrote.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FormState.h"

namespace kirabo {

// How gtest shows the engine's results when a check fails.
inline void PrintTo(const StatusNote& note, std::ostream* out)
{
    *out << "note " << static_cast<int>(note.kind) << " count " << note.count;
    if (!note.folder.empty())
        *out << " folder " << note.folder;
}

inline void PrintTo(const RunConfirmation& question, std::ostream* out)
{
    *out << "confirm " << question.folder << (question.byDate ? " by date" : "")
         << (question.changesExtension ? " changing an extension" : "");
}

} // namespace kirabo

namespace kirabo::test {

class MemoryForm : public FormState {
public:
    // What the tests set up.
    ListingOrder order = ListingOrder::ByName;
    bool perShot = false;
    std::string prefix = "NEW";
    std::string start = "0";
    std::string extension;
    ExtensionMode extMode = ExtensionMode::Keep;
    DigitMode digits = DigitMode::TwoDigits;
    bool answerOk = true;

    // What the engine wrote.
    std::string caption, hint;
    // The lists as the engine shows them; a test may put other rows there,
    // as names, the way a user sees them.
    Rows before, after;
    std::vector<DateTaken> dates;
    std::vector<std::size_t> marked;
    std::vector<RefusalReason> reasons;  // why each marked row is
    bool startEnabled = false;
    std::optional<std::size_t> fileCount;  // none until the engine shows one
    StatusNote statusNote;
    std::vector<std::string> historyEntries;
    std::vector<RunConfirmation> confirmations;  // every question the box asked
    bool undo = false;
    bool exitFocused = false;
    int waitDepth = 0;     // 0 again once the engine is done
    int waitShown = 0;     // how often the wait cursor was put up

    void setPathLabel(const std::string& c, const std::string& h) override { caption = c; hint = h; }
    FormOptions options() const override { return {{extMode, digits, order, perShot}, prefix, start, extension}; }
    void setBeforeDates(std::vector<DateTaken> d) override { dates = std::move(d); }
    Rows beforeRows() const override { return before; }
    void setBeforeRows(Rows rows) override { before = std::move(rows); }
    Rows afterRows() const override { return after; }
    void setAfterRows(Rows rows, std::vector<std::size_t> m,
                      std::vector<RefusalReason> r) override
    {
        reasons = std::move(r);
        after = std::move(rows);
        marked = std::move(m);
    }
    void setStartText(const std::string& t) override { start = t; }
    void setExtensionText(const std::string& t) override { extension = t; }
    void setStartEnabled(bool e) override { startEnabled = e; }
    void setFileCount(std::size_t n) override { fileCount = n; }
    void setStatusNote(const StatusNote& n) override { statusNote = n; }
    std::vector<std::string> history() const override { return historyEntries; }
    void setHistory(std::vector<std::string> e) override { historyEntries = std::move(e); }
    bool confirm(const RunConfirmation& question) override
    {
        confirmations.push_back(question);
        return answerOk;
    }
    void setUndoEnabled(bool e) override { undo = e; }
    void focusExitButton() override { exitFocused = true; }
    void beginWait() override { ++waitDepth; ++waitShown; }
    void endWait() override { --waitDepth; }
};

} // namespace kirabo::test
