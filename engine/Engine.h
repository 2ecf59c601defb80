#pragma once
// The renaming engine of the main window: it resolves and lists the working
// folder, plans the new names, runs the renames with their journal and undoes
// the last run. It owns the working folder; everything else it reads from and
// writes to the window through FormState.

#include <functional>
#include <memory>
#include <string>

#include "FormState.h"
#include "ListedFolder.h"
#include "LongWork.h"
#include "NamePlan.h"

namespace kirabo {

class Engine {
public:
    // `journalPath` is where the record of the last run is kept.
    Engine(FormState& form, std::string journalPath);

    // Where the listing, the run and the undo do their file-system work:
    // in place unless the window hands over a worker.
    void setWorkRunner(WorkRunner& runner) { runner_ = &runner; }

    // Resolves the working folder from the settings (else the current
    // folder) and lists it as listWorkingFolder does.
    bool ReadRegDir();
    // Makes `folder` the working folder, shows it in the path label and
    // lists it: a folder handed over as it is, whether or not it is stored.
    bool listWorkingFolder(std::string folder);
    // Lists `folder` (ending with "/") into the before-list, plans, and shows
    // the count. False when the listing was abandoned (the lists are unchanged).
    bool ListF(const std::string& folder);
    // Rebuilds the after-list from the before-list and the window's options.
    bool ListB();

    // The run: confirm, journal, rename, history, re-list, undo on, focus on exit.
    void Button1Click();
    // The undo of the last run recorded in the journal, when that run is
    // the one this window made or was offered at start-up, in this folder.
    void Undo1Click();
    // At start-up: offers undo when the journal records a run in this
    // folder, or an undo there that did not finish. A journal of the
    // names-only format is offered while the listed folder still looks
    // like its run's result; `lastHistoryText` is then the default for the
    // first name.
    void startupUndoCheck(const std::string& lastHistoryText);

    const std::string& FolderPath() const { return folderPath_; }

private:
    // The plan options as the window shows them; the start field is tidied
    // as it is read.
    PlanOptions readPlanOptions();
    // The after-list, its marks, the note and the start button.
    void showPlan(PlannedNames plan, const PlanOptions& options);
    // Both lists emptied, the count nought and the start button off: what
    // the window shows once the working folder is found gone.
    void clearListing();
    // ListF; where the folder holds just the names `expected` (those a run
    // or an undo just gave, in the listing's order), they are its rows as
    // they are.
    bool listFolder(const std::string& folder, Rows expected);
    // Before a run or an undo: the working folder still opens and is the
    // one listed. Where not, the lists are cleared and the reason thrown.
    void requireFolder();
    // After a run or an undo, before the folder is read again: the window
    // shows `names` alone (the names a run gave, or none), and nothing of
    // the listing before is kept.
    void showRenamed(const Rows& names);
    // Does a run's or an undo's `work` on `folder`, once it is prepared for
    // renames; the work owns the folder while it runs, and the case learned
    // there is kept for the plans that follow. As WorkRunner::run.
    using FolderWork = std::function<void(const ListedFolder&, const WorkControl&)>;
    bool runOnFolder(WorkKind kind, std::shared_ptr<const ListedFolder> folder, FolderWork work);

    FormState& form_;
    WorkInPlace inPlace_;
    WorkRunner* runner_ = &inPlace_;
    std::string journalPath_;
    std::string folderPath_;
    // The folder as last listed, the before-list's folder: the run and the
    // undo act in it only while its path still leads to it. A work shares
    // it and only reads it; the engine replaces it, without what it knew of
    // the rows' files once a run or an undo has moved them.
    std::shared_ptr<const ListedFolder> listed_ = std::make_shared<const ListedFolder>();
    // The path last listed with success: a listing of it that fails is a
    // folder gone from under the window, and said so.
    std::string listedPath_;
    // The run the undo is for: this window's own, or the one offered at start-up.
    std::string undoRun_;
};

}  // namespace kirabo
