#include "Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "AppError.h"
#include "AppFont.h"
#include "Application.h"
#include "BackgroundWork.h"
#include "ErrorBox.h"
#include "IntegerReading.h"
#include "RowListModel.h"
#include "SettingsStore.h"
#include "Unit2.h"
#include "UpDown.h"
#include "UserFolders.h"
#include "Version.h"
#include "Wording.h"
#include "WorkingFolder.h"

namespace {

// Whether a window with its top-left corner at `topLeft` shows enough of its
// title bar on some screen to be taken hold of and moved.
bool titleBarReachable(const QWidget& window, QPoint topLeft)
{
    const int titleHeight = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 8);
    const QRect titleBar(topLeft, QSize(window.frameGeometry().width(), titleHeight));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = titleBar.intersected(screen->availableGeometry());
        if (shown.width() >= std::min(40, titleBar.width()) && shown.height() >= titleHeight / 2)
            return true;
    }
    return false;
}

bool isEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

// The menu shortcuts that must reach the menu even from a text field.
bool isMenuShortcut(const QKeyEvent& key)
{
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::ControlModifier)
        return false;
    return key.key() == Qt::Key_C || key.key() == Qt::Key_Z || key.key() == Qt::Key_S || key.key() == Qt::Key_D;
}

// A typed character for the start-number field passes only when it is a
// single digit.
bool isDigitText(const QString& text)
{
    for (const QChar c : text) {
        const auto value = kirabo::readInteger(QString(c).toStdString());
        if (!value || *value < 0 || *value > 9)
            return false;
    }
    return true;
}

// The first local path among the dropped items; a drop of several files of
// one folder stands for that folder.
std::optional<std::string> droppedPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QFile::encodeName(url.toLocalFile()).toStdString();
    return std::nullopt;
}

}  // namespace

TForm1::~TForm1() = default;

void TForm1::buildBackgroundWork()
{
    work_ = new BackgroundWork(
        this, [this](const QString& text) { StatusPanel1->setText(text); }, [this] { return StatusPanel1->text(); });
    // The exit button closes as the close box does; another folder can be
    // chosen while a slow folder is still being listed.
    work_->allowInput({Button3}, {Button2, C1});
    connect(work_, &BackgroundWork::idle, this, [this] {
        if (closeWhenIdle_)
            QTimer::singleShot(0, this, &QWidget::close);
        else
            QTimer::singleShot(0, this, &TForm1::carryOutHeldCommands);
    });
    engine_.setWorkRunner(*work_);
}

bool TForm1::workInProgress() const { return work_->busy(); }

void TForm1::handle(void (TForm1::*handler)())
{
    ++handlerDepth_;
    runHandler(this, [this, handler] { (this->*handler)(); });
    if (--handlerDepth_ == 0)
        QTimer::singleShot(0, this, &TForm1::carryOutHeldCommands);
}

void TForm1::carryOutHeldCommands()
{
    // Only once no command is under way and nothing waits for an answer:
    // each held command then goes as if given now, one after another.
    if (handlerDepth_ > 0 || closeWhenIdle_ || work_->busy() || QApplication::activeModalWidget() != nullptr)
        return;
    QObject* command = work_->takeHeldCommand();
    if (command == nullptr)
        return;
    auto* action = qobject_cast<QAction*>(command);
    auto* button = qobject_cast<QAbstractButton*>(command);
    if (action != nullptr && action->isEnabled())
        action->trigger();
    else if (button != nullptr && button->isEnabled() && button->isVisible())
        button->click();
    else
        StatusPanel1->setText(QString::fromStdString(heldCommandRefusedText()));
    QTimer::singleShot(0, this, &TForm1::carryOutHeldCommands);
}

void TForm1::FormCreate(const std::optional<std::string>& folder)
{
    const kirabo::MainWindowSettings settings = kirabo::loadMainWindowSettings(designLeft, designTop);
    // A position where the window could not be seen (a screen since
    // removed, a file from a larger desktop) gives way to the design one.
    const QPoint stored(settings.left, settings.top);
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (titleBarReachable(*this, stored) || !primary)
        move(stored);
    else
        move(primary->geometry().topLeft() + QPoint(designLeft, designTop));
    setHistory(settings.history);
    ComboBox1->setEditText(QString::fromStdString(settings.prefix));
    if (folder)
        engine_.listWorkingFolder(*folder);
    else
        engine_.ReadRegDir();
    engine_.startupUndoCheck(settings.lastHistoryText);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A run or an undo stops after the rename in progress and the window
    // closes once it has; a listing is simply left.
    if (work_->renaming()) {
        work_->requestStop();
        work_->setRefusing(true);
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    closeWhenIdle_ = false;
    work_->abandonListings();
    work_->setRefusing(true);
    // A failed save is shown once, saying what is lost, and the window
    // closes all the same: a settings file that cannot be written must
    // never keep the user from quitting.
    runHandler(this, [this] {
        try {
            FormClose();
        } catch (const std::exception& error) {
            throw std::runtime_error(errorBoxText(QString::fromStdString(errorText(error))).toStdString() + "\n"
                                     + closingWithoutSavingNote());
        }
    });
    event->accept();
}

void TForm1::FormClose() { kirabo::saveMainWindowSettings(x(), y(), history()); }

void TForm1::Button1Click() { engine_.Button1Click(); }

// Every way of closing goes through closeEvent, which saves the settings.
void TForm1::Button3Click() { close(); }
void TForm1::Exit1Click() { close(); }

void TForm1::Undo1Click() { engine_.Undo1Click(); }

void TForm1::C1Click()
{
    // A folder still being listed is left for the one chosen now.
    work_->abandonListings();
    if (folderDialog_) {
        folderDialog_->move(x() + 10, y() + 40);
        folderDialog_->exec();
    }
    folderChosen();
}

void TForm1::folderChosen()
{
    engine_.ReadRegDir();
    setUndoEnabled(false);
    ComboBox1->setFocus(Qt::OtherFocusReason);
}

bool TForm1::takesDrops() const
{
    // During work the folder must not change under it, and an open box
    // (the confirmation before a run, the folder dialog) has the user's word first.
    return waitDepth_ == 0 && !work_->busy() && !QApplication::activeModalWidget();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (takesDrops() && droppedPath(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (takesDrops() && droppedPath(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> path = droppedPath(event->mimeData());
    if (!takesDrops() || !path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop is answered at once, so the program it came from does not
    // wait on the listing or on an error box.
    QMetaObject::invokeMethod(
        this,
        [this, path = *path] {
            if (takesDrops())
                runHandler(this, [this, &path] { FormDrop(path); });
        },
        Qt::QueuedConnection);
}

void TForm1::FormDrop(const std::string& path)
{
    const std::string folder = kirabo::checkedFolder(kirabo::droppedFolder(path));
    // The dialog opens next on the folder now listed, as after its own OK.
    if (auto* dialog = qobject_cast<TForm2*>(folderDialog_))
        dialog->showFolder(folder);
    // The folder dropped is the one listed, whether or not it can be kept
    // for the next start; settings that cannot be written are reported after.
    engine_.listWorkingFolder(folder);
    setUndoEnabled(false);
    ComboBox1->setFocus(Qt::OtherFocusReason);
    activateWindow();
    kirabo::storeWorkingFolder(folder);
}

void TForm1::About1Click() { showAboutBox(this); }

void TForm1::setReplaceFieldsEnabled(bool enabled)
{
    Label4->setEnabled(enabled);
    Edit1->setEnabled(enabled);
}

// The extension items: Qt has already moved the check mark when these run,
// so a mark now off means the item was checked and the click returns to
// keep mode.
void TForm1::N6Click()
{
    if (N6->isChecked())
        setReplaceFieldsEnabled(false);
    engine_.ListB();
}

void TForm1::N7Click()
{
    if (N7->isChecked())
        setReplaceFieldsEnabled(false);
    engine_.ListB();
}

void TForm1::N5Click()
{
    setReplaceFieldsEnabled(N5->isChecked());
    engine_.ListB();
}

void TForm1::N01Click() { engine_.ListB(); }
void TForm1::N001Click() { engine_.ListB(); }
void TForm1::N0001Click() { engine_.ListB(); }

void TForm1::N4Click() { relist(); }
void TForm1::relist() { engine_.ListF(engine_.FolderPath()); }

// Leaving a field rebuilds the plan, except towards the folder and exit
// buttons, which re-list or close anyway.
void TForm1::fieldLeft()
{
    const QWidget* next = QApplication::focusWidget();
    if (next != Button2 && next != Button3)
        engine_.ListB();
}

void TForm1::ComboBox1Exit() { fieldLeft(); }
void TForm1::Edit3Exit() { fieldLeft(); }
void TForm1::Edit1Exit() { fieldLeft(); }

bool TForm1::ComboBox1KeyPress(const QKeyEvent& key)
{
    if (!isEnter(key))
        return false;
    Edit3->setFocus(Qt::TabFocusReason);
    return true;
}

bool TForm1::Edit3KeyPress(const QKeyEvent& key)
{
    if (isEnter(key)) {
        if (Edit1->isEnabled())
            Edit1->setFocus(Qt::TabFocusReason);
        else if (Button1->isEnabled())
            Button1->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) {
        UpDown1->stepBy(key.key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    // Backspace, Delete, the cursor keys and Ctrl combinations carry no
    // printable text and keep working.
    const QString text = key.text();
    if (text.isEmpty() || !text.front().isPrint())
        return false;
    return !isDigitText(text);
}

bool TForm1::Edit1KeyPress(const QKeyEvent& key)
{
    if (!isEnter(key) || !Button1->isEnabled())
        return false;
    Button1->setFocus(Qt::TabFocusReason);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const bool inPrefix = watched == ComboBox1 || watched == ComboBox1->lineEdit();
    if (!inPrefix && watched != Edit3 && watched != Edit1)
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Left unaccepted, the key goes to the menu's shortcut instead of the
        // field's own copy and undo.
        if (isMenuShortcut(*static_cast<QKeyEvent*>(event))) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (inPrefix)
            return ComboBox1KeyPress(key);
        return watched == Edit3 ? Edit3KeyPress(key) : Edit1KeyPress(key);
    }
    case QEvent::FocusOut: {
        // Opening a menu or another window is not leaving the field.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            break;
        if (inPrefix)
            handle(&TForm1::ComboBox1Exit);
        else
            handle(watched == Edit3 ? &TForm1::Edit3Exit : &TForm1::Edit1Exit);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
