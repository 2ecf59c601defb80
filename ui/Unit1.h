#pragma once
// The main window: the folder's current names beside their planned new
// names, the fields and option menus that steer the plan, and the commands
// that run the renames, undo them and choose the folder. The renaming is the
// engine's; the window holds the state the engine reads and writes, and its
// handlers are thin.

#include <QMainWindow>
#include <string>
#include <vector>

#include "Engine.h"
#include "FormState.h"

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStatusBar;
class RowListModel;
class UpDown;

class TForm1 : public QMainWindow, public kirabo::FormState {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Restores position and prefix history, lists the folder and offers undo
    // when the folder still looks like the result of the last run. An error
    // ends it early; start-up shows it and goes on.
    void FormCreate();

    // The folder dialog Button2 and C1 open; without one they re-read the folder only.
    void setFolderDialog(QDialog* dialog) { folderDialog_ = dialog; }

    kirabo::Engine& engine() { return engine_; }

    // The controls, under the names the window's design gives them.
    QFrame* Bevel2;
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* ComboBox1;
    QLabel* Label3;
    QLineEdit* Edit3;
    UpDown* UpDown1;
    QLabel* Label4;
    QLineEdit* Edit1;
    QListView* ListBox1;
    QLabel* Image1;
    QListView* ListBox2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;

    QMenu* File1;
    QAction* C1;
    QAction* Undo1;
    QAction* N1;
    QAction* Exit1;
    QMenu* Option1;
    QMenu* N2;
    QAction* N6;
    QAction* N7;
    QAction* N5;
    QMenu* N3;
    QAction* N01;
    QAction* N001;
    QAction* N0001;
    QAction* N4;
    QMenu* Help1;
    QAction* About1;

    // What the engine sees of the window.
    void setPathLabel(const std::string& caption, const std::string& hint) override;
    bool sortByName() const override;
    const std::vector<std::string>& beforeRows() const override;
    void setBeforeRows(std::vector<std::string> rows) override;
    const std::vector<std::string>& afterRows() const override;
    void setAfterRows(std::vector<std::string> rows, std::vector<std::size_t> markedRows) override;
    std::string prefixText() const override;
    std::string startText() const override;
    void setStartText(const std::string& text) override;
    std::string extensionText() const override;
    void setExtensionText(const std::string& text) override;
    kirabo::ExtensionMode extensionMode() const override;
    kirabo::DigitMode digitMode() const override;
    void setStartEnabled(bool enabled) override;
    void setStatusCount(const std::string& text) override;
    void setStatusNote(const std::string& text) override;
    std::vector<std::string> history() const override;
    void setHistory(std::vector<std::string> entries) override;
    bool confirm(const std::string& message) override;
    bool undoEnabled() const override;
    void setUndoEnabled(bool enabled) override;
    void focusExitButton() override;
    void beginWait() override;
    void endWait() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A folder dropped on the window, or a file (its folder), is listed as
    // if chosen in the folder dialog; not while work or a box is under way.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls(QWidget* client);
    void buildMenus();
    void wireHandlers();
    // Names and descriptions a screen reader speaks for each control.
    void nameForScreenReaders();
    // Runs a handler under the error guard of the application.
    void handle(void (TForm1::*handler)());

    void FormClose();
    void Button1Click();
    void Button3Click();
    void Exit1Click();
    void C1Click();
    // What follows the folder dialog's closing: list the stored folder afresh,
    // undo off, focus on the prefix box.
    void folderChosen();
    bool takesDrops() const;
    void FormDrop(const std::string& path);
    void Undo1Click();
    void About1Click();
    void N6Click();
    void N7Click();
    void N5Click();
    void N01Click();
    void N001Click();
    void N0001Click();
    void N4Click();
    void ComboBox1Exit();
    void Edit3Exit();
    void Edit1Exit();
    void fieldLeft();

    // Key handlers: true swallows the key.
    bool ComboBox1KeyPress(const QKeyEvent& key);
    bool Edit3KeyPress(const QKeyEvent& key);
    bool Edit1KeyPress(const QKeyEvent& key);

    void setReplaceFieldsEnabled(bool enabled);

    RowListModel* beforeModel_;
    RowListModel* afterModel_;
    QDialog* folderDialog_ = nullptr;
    int waitDepth_ = 0;  // >0 while the wait cursor is up: work is under way
    kirabo::Engine engine_;
};
