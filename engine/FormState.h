#pragma once
// The narrow view the renaming engine has of the main window's state: the two
// lists, the field texts, the option marks, the enabled states, the status
// bar, the prefix history, the confirmation box and the wait cursor. The main
// window implements it; the engine never sees a widget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DateTaken.h"
#include "NamePlan.h"
#include "Shared.h"

namespace kirabo {

// The note in the status bar's second panel, as a result the window words:
// what happened and to how many files.
struct StatusNote {
    enum class Kind : std::uint8_t {
        None,                // nothing to say
        Unchangeable,        // rows of the plan that cannot be renamed
        NotRenamed,          // a run's rows that could not be renamed
        RunStopped,          // a run stopped early: the files it renamed
        NotRestored,         // an undo's rows that could not be put back
        UndoStopped,         // an undo stopped early: the files it put back
        RenamesUnsupported,  // the folder's file system renamed nothing at all
        DateOrderStopped,    // the dates were left unread (Esc): listed in name order
    };
    StatusNote() = default;
    StatusNote(Kind kind, std::size_t count, std::string folder = {})
        : kind(kind), count(count), folder(std::move(folder))
    {}

    Kind kind = Kind::None;
    std::size_t count = 0;
    std::string folder;  // RenamesUnsupported: the working folder

    bool operator==(const StatusNote&) const = default;
};

// What the run asks the user to confirm.
struct RunConfirmation {
    std::string folder;             // the whole working folder
    bool byDate = false;            // numbered in the order the photos were taken
    bool changesExtension = false;  // some file gets another extension
    // While byDate: rows placed by their modification time, having no
    // recorded date, and rows with no date at all (placed last).
    std::size_t byModifiedTime = 0;
    std::size_t withoutDate = 0;

    bool operator==(const RunConfirmation&) const = default;
};

// What the window shows that steers the plan, read in one go: the option
// menu's choices and the three fields as they stand.
struct FormOptions {
    NumberingOptions menu;
    std::string prefix;     // the prefix box
    std::string start;      // the start-number field
    std::string extension;  // the extension field
};

class FormState {
public:
    virtual ~FormState() = default;

    // Path label above the lists; an empty hint switches the hint off.
    virtual void setPathLabel(const std::string& caption, const std::string& hint) = 0;

    // The option menu's choices and the fields' texts.
    virtual FormOptions options() const = 0;

    // Before-list (names only): the listing's rows, shared, not copied.
    virtual Rows beforeRows() const = 0;
    virtual void setBeforeRows(Rows rows) = 0;
    // Row i's date for its tooltip, while the before-list is ordered by the
    // date each photo was taken; no dates otherwise. Set before the rows
    // they belong to.
    virtual void setBeforeDates(std::vector<DateTaken> dates) { (void)dates; }

    // After-list: row i is the new name of before-list row i. `markedRows`
    // (ascending) are rows whose rename cannot succeed, `reasons` why, one each.
    // A plan that keeps every name may give the before-list's own rows.
    virtual Rows afterRows() const = 0;
    virtual void setAfterRows(Rows rows, std::vector<std::size_t> markedRows, std::vector<RefusalReason> reasons) = 0;

    // The start-number and extension fields, written back tidied.
    virtual void setStartText(const std::string& text) = 0;
    virtual void setExtensionText(const std::string& text) = 0;

    virtual void setStartEnabled(bool enabled) = 0;  // the start button

    // Status bar: panel 0 holds the file count, panel 1 the note on rows
    // that cannot be or could not be renamed.
    virtual void setFileCount(std::size_t count) = 0;
    virtual void setStatusNote(const StatusNote& note) = 0;

    // Prefix history, oldest first (the prefix box's list).
    virtual std::vector<std::string> history() const = 0;
    virtual void setHistory(std::vector<std::string> entries) = 0;

    // The confirmation box: true when the user answers OK.
    virtual bool confirm(const RunConfirmation& question) = 0;

    virtual void setUndoEnabled(bool enabled) = 0;
    virtual void focusExitButton() = 0;

    // Wait cursor on and off; use WaitCursor rather than calling these.
    virtual void beginWait() = 0;
    virtual void endWait() = 0;
};

// Shows the wait cursor for its lifetime, whatever way the scope is left.
class WaitCursor {
public:
    explicit WaitCursor(FormState& form) : form_(form) { form_.beginWait(); }
    ~WaitCursor() { form_.endWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    FormState& form_;
};

}  // namespace kirabo
