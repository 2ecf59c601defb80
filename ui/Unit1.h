#pragma once
// The main window: the folder's current names beside their planned new
// names, the fields and option menus that steer the plan, and the commands
// that run the renames, undo them and choose the folder. The renaming is the
// engine's; the window holds the state the engine reads and writes, and its
// handlers are thin.

#include <QMainWindow>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "FormState.h"

class BackgroundWork;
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

    // Restores position and prefix history, lists `folder` (checked), else
    // the stored folder, and offers undo when the folder still looks like
    // the result of the last run. An error ends it early; start-up shows it
    // and goes on.
    void FormCreate(const std::optional<std::string>& folder = std::nullopt);

    // The folder dialog Button2 and C1 open; without one they re-read the folder only.
    void setFolderDialog(QDialog* dialog) { folderDialog_ = dialog; }

    kirabo::Engine& engine() { return engine_; }
    // Where the listing, the run and the undo do their work.
    BackgroundWork& backgroundWork() { return *work_; }
    bool workInProgress() const;

    // The controls, under the names the window's design gives them.
    // Name: role — caption (what it shows). Names the design does not have,
    // given here in its style, say "not from the design".
    QFrame* Bevel2;          // frame round the fields and lists
    QLabel* Label1;          // working folder — its path, cut at 45 bytes with "..."; the whole path as tooltip
    QLabel* Label2;          // caption of ComboBox1 — "ﾌｧｲﾙ名 :"
    QComboBox* ComboBox1;    // prefix box with the prefix history — "NEW" at first
    QLabel* Label3;          // caption of Edit3 — "連番開始番号 :"
    QLineEdit* Edit3;        // first number of the run — "0" at first
    UpDown* UpDown1;         // arrows stepping Edit3 from 0 to 999
    QLabel* Label4;          // caption of Edit1 — "拡張子 :"
    QLineEdit* Edit1;        // the replacing extension, used while N5 is checked
    QListView* ListBox1;     // before-list: the folder's current names
    QLabel* Image1;          // arrow between the two lists
    QListView* ListBox2;     // after-list: the planned names; red rows cannot be renamed
    QPushButton* Button1;    // start the run — "変更開始(&R)"
    QPushButton* Button2;    // open the folder dialog — "ﾌｫﾙﾀﾞの変更(&C)..."
    QPushButton* Button3;    // close the window — "終了(&X)"
    QStatusBar* StatusBar1;  // status bar holding the two panels below
    QLabel* StatusPanel0;    // StatusBar1's first panel — the file count (not from the design)
    QLabel* StatusPanel1;    // StatusBar1's second panel — notes: progress, errors, undo offer (not from the design)

    QMenu* File1;    // file menu — "ﾌｧｲﾙ(&F)"
    QAction* C1;     // open the folder dialog — "ﾌｫﾙﾀﾞの変更(&C)..."
    QAction* Undo1;  // undo the last run (Ctrl+Z) — "元に戻す(&U)"
    QAction* N1;     // separator above Exit1
    QAction* Exit1;  // close the window — "Kirabo の終了(&X)"
    QMenu* Option1;  // options menu — "ｵﾌﾟｼｮﾝ(&O)"
    QMenu* N2;       // extension mode submenu — "拡張子の統一(&E)"
    QMenu* N3;       // digit mode submenu — "連番の桁数(&R)"
    // The option items: their captions, groups and handlers are in the
    // option table (optionItems).
    QAction* N6;      // extensions in capitals
    QAction* N7;      // extensions in small letters
    QAction* N5;      // replace every extension with Edit1's
    QAction* N01;     // numbers without leading zeros
    QAction* N001;    // numbers padded to two digits
    QAction* N0001;   // numbers padded to three digits
    QAction* N4;      // number in name order (off: the folder's order)
    QAction* N8;      // number in the order the photos were taken (not from the design)
    QAction* N9;      // one number per shot (not from the design)
    QMenu* Help1;     // help menu — "ﾍﾙﾌﾟ(&H)"
    QAction* About1;  // show the about box — "ﾊﾞｰｼﾞｮﾝ情報(&A)..."

    // What the engine sees of the window.
    void setPathLabel(const std::string& caption, const std::string& hint) override;
    kirabo::FormOptions options() const override;
    void setBeforeDates(std::vector<kirabo::DateTaken> dates) override;
    kirabo::Rows beforeRows() const override;
    void setBeforeRows(kirabo::Rows rows) override;
    kirabo::Rows afterRows() const override;
    void setAfterRows(kirabo::Rows rows, std::vector<std::size_t> markedRows,
                      std::vector<kirabo::RefusalReason> reasons) override;
    void setStartText(const std::string& text) override;
    void setExtensionText(const std::string& text) override;
    void setStartEnabled(bool enabled) override;
    void setFileCount(std::size_t count) override;
    void setStatusNote(const kirabo::StatusNote& note) override;
    std::vector<std::string> history() const override;
    void setHistory(std::vector<std::string> entries) override;
    bool confirm(const kirabo::RunConfirmation& question) override;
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
    // Where the window stands unless its stored place is used.
    static constexpr int designLeft = 186;
    static constexpr int designTop = 118;

    // A row of the option menu's table (optionItems, Unit1Layout.cpp).
    enum class OptionGroup { Extension, Digits, Order, Alone };
    struct OptionItem {
        QAction* TForm1::*item;  // the member holding the item
        const char* name;        // designer name
        const char* caption;
        OptionGroup group;  // its submenu, and the items that exclude each other
        Qt::Key ctrlKey;    // shortcut Ctrl + this key; 0: none
        bool checked;       // at start
        void (TForm1::*handler)();
        void (*choose)(kirabo::NumberingOptions& options);  // what it chooses while checked
    };
    static const std::vector<OptionItem>& optionItems();

    void buildControls(QWidget* client);
    void buildMenus();
    void wireHandlers();
    // Names and descriptions a screen reader speaks for each control.
    void nameForScreenReaders();
    void buildBackgroundWork();
    // Runs a handler under the error guard of the application.
    void handle(void (TForm1::*handler)());
    // The commands given while a listing held the window's input, now that
    // it is free: each carried out, or refused in the status bar where it
    // has been turned off meanwhile.
    void carryOutHeldCommands();

    void FormClose();
    void Button1Click();
    void Button3Click();
    void Exit1Click();
    void C1Click();
    // What follows the folder dialog's closing: list the stored folder afresh,
    // undo off, focus on the prefix box.
    void folderChosen();
    bool takesDrops() const;
    // A drop on the window (not from the design).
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
    // Lists the folder afresh in the order and grouping the menu now shows.
    void relist();
    void ComboBox1Exit();
    void Edit3Exit();
    void Edit1Exit();
    void fieldLeft();

    // Key handlers: true swallows the key.
    bool ComboBox1KeyPress(const QKeyEvent& key);
    bool Edit3KeyPress(const QKeyEvent& key);
    bool Edit1KeyPress(const QKeyEvent& key);

    void setReplaceFieldsEnabled(bool enabled);

    BackgroundWork* work_;
    // Closing was asked for while a run or an undo worked: the window closes
    // once it has stopped.
    bool closeWhenIdle_ = false;
    RowListModel* beforeModel_;
    RowListModel* afterModel_;
    QDialog* folderDialog_ = nullptr;
    int waitDepth_ = 0;     // >0 while the wait cursor is up: work is under way
    int handlerDepth_ = 0;  // >0 while a command's handler runs
    kirabo::Engine engine_;
};
