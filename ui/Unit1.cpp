#include "Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QValidator>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "AppError.h"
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
#include "AppFont.h"
#include "WorkingFolder.h"
#include "Wording.h"

namespace {

// The client area below the menu bar; the menu bar adds on top of it.
constexpr int clientWidth = 390;
constexpr int clientHeight = 232;
constexpr int designLeft = 186;
constexpr int designTop = 118;

QString fromEngine(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string toEngine(const QString& text) { return text.toStdString(); }

// The prefix is stored as one line of the settings file, so it never takes
// a line break, whether typed or pasted: the breaks are dropped.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        for (qsizetype i = input.size(); i-- > 0;)
            if (input[i] == QLatin1Char('\r') || input[i] == QLatin1Char('\n')) {
                input.remove(i, 1);
                if (i < position)
                    --position;
            }
        return Acceptable;
    }
};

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

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width = -1, int height = -1)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (width < 0) {
        widget->adjustSize();
        widget->move(left, top);
    } else {
        widget->setGeometry(left, top, width, height);
    }
    return widget;
}

QAction* menuItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenu* submenu(QWidget* parentMenu, const char* name, const char* caption, const QFont& font)
{
    QMenu* menu = nullptr;
    if (auto* bar = qobject_cast<QMenuBar*>(parentMenu))
        menu = bar->addMenu(QString::fromUtf8(caption));
    else
        menu = static_cast<QMenu*>(parentMenu)->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    // Menus are windows of their own and do not inherit the window's font.
    menu->setFont(font);
    return menu;
}

// The small arrow between the two lists, pointing from the current names
// to the new ones.
QPixmap arrowPicture()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRect(2, 7, 7, 2);
    const QPoint head[] = {QPoint(9, 3), QPoint(14, 8), QPoint(9, 13)};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPolygon(head, 3);
    return picture;
}

QListView* listControl(QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setUniformItemSizes(true);
    list->setFocusPolicy(Qt::ClickFocus);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Integral height: a list shows whole rows only and shrinks to the nearest
// whole row, as the list controls of the original window do.
void fitWholeRows(QListView* list, int rowHeight)
{
    const int frame = 2 * list->frameWidth();
    const int rows = std::max(1, (list->height() - frame) / rowHeight);
    list->resize(list->width(), rows * rowHeight + frame);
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

// A label's caption as the name of the field it stands over: "ﾌｧｲﾙ名 :" -> "ﾌｧｲﾙ名".
QString fieldName(const QLabel* label)
{
    QString text = label->text();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                              | Qt::MSWindowsFixedSizeDialogHint),
      engine_(*this, kirabo::journalFilePath(kirabo::executablePath()))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kirabo"));
    if (QFile::exists(QStringLiteral(":/icons/kirabo-48.png")))
        setWindowIcon(QIcon(QStringLiteral(":/icons/kirabo-48.png")));
    setFont(appFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(client);
    buildControls(client);
    buildMenus();
    wireHandlers();
    nameForScreenReaders();
    // A path dropped on a field would land in it as text (and in the
    // start-number field past its digit filter); the whole window takes it.
    for (QLineEdit* field : {ComboBox1->lineEdit(), Edit3, Edit1})
        field->setAcceptDrops(false);
    setAcceptDrops(true);
    buildBackgroundWork();

    setFixedSize(clientWidth, clientHeight + menuBar()->sizeHint().height());
    move(designLeft, designTop);
}

TForm1::~TForm1() = default;

void TForm1::buildControls(QWidget* client)
{
    Bevel2 = place(new QFrame(client), "Bevel2", 2, 4, 281, 209);
    Bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);

    // The path label sits on the frame's top edge and hides the line behind it.
    Label1 = place(new QLabel(QStringLiteral("Label1"), client), "Label1", 14, 0);
    Label1->setAutoFillBackground(true);
    Label1->setContentsMargins(1, 0, 1, 0);
    Label1->adjustSize();

    Label2 = place(new QLabel(QStringLiteral("ﾌｧｲﾙ名 :"), client), "Label2", 10, 16);
    ComboBox1 = place(new QComboBox(client), "ComboBox1", 22, 32, 105, 20);
    ComboBox1->setEditable(true);
    // The list is the prefix history, which only a run adds to; Enter moves on.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setValidator(new SingleLineValidator(ComboBox1));
    ComboBox1->setEditText(QStringLiteral("NEW"));

    Label3 = place(new QLabel(QStringLiteral("連番開始番号 :"), client), "Label3", 114, 16);
    Edit3 = place(new QLineEdit(QStringLiteral("0"), client), "Edit3", 158, 32, 29, 20);
    // Only digits are typed here; an input method would go round the key filter.
    Edit3->setAttribute(Qt::WA_InputMethodEnabled, false);
    UpDown1 = place(new UpDown(Edit3, 0, 999, client), "UpDown1", 187, 32, 15, 20);

    Label4 = place(new QLabel(QStringLiteral("拡張子 :"), client), "Label4", 206, 16);
    Edit1 = place(new QLineEdit(client), "Edit1", 226, 32, 49, 20);
    setReplaceFieldsEnabled(false);

    beforeModel_ = new RowListModel(this);
    afterModel_ = new RowListModel(this);
    // Rows of 12 pixels, unless the font needs more to show "_" and descenders.
    const int rowHeight = std::max(12, QFontMetrics(appFont()).height());
    beforeModel_->setRowHeight(rowHeight);
    beforeModel_->setFont(appFont());
    afterModel_->setRowHeight(rowHeight);
    ListBox1 = place(listControl(client), "ListBox1", 8, 58, 117, 148);
    ListBox1->setModel(beforeModel_);
    Image1 = place(new QLabel(client), "Image1", 134, 118, 16, 16);
    Image1->setPixmap(arrowPicture());
    ListBox2 = place(listControl(client), "ListBox2", 158, 58, 117, 148);
    ListBox2->setModel(afterModel_);
    fitWholeRows(ListBox1, rowHeight);
    fitWholeRows(ListBox2, rowHeight);

    Button1 = place(new QPushButton(QStringLiteral("変更開始(&R)"), client), "Button1", 288, 8, 97, 21);
    Button2 = place(new QPushButton(QStringLiteral("ﾌｫﾙﾀﾞの変更(&C)..."), client), "Button2", 288, 36, 97, 21);
    Button3 = place(new QPushButton(QStringLiteral("終了(&X)"), client), "Button3", 288, 188, 97, 21);
    // Enter presses the focused button, as Space does.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setAutoDefault(true);

    StatusBar1 = place(new QStatusBar(client), "StatusBar1", 0, 214, 390, 18);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(145);
    StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(StatusPanel0);
    // The note panel takes the rest of the bar, so its right-aligned text stays visible.
    StatusBar1->addWidget(StatusPanel1, 1);

    QWidget::setTabOrder(ComboBox1, Edit3);
    QWidget::setTabOrder(Edit3, Edit1);
    QWidget::setTabOrder(Edit1, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);

    for (QObject* field : {static_cast<QObject*>(ComboBox1), static_cast<QObject*>(ComboBox1->lineEdit()),
                           static_cast<QObject*>(Edit3), static_cast<QObject*>(Edit1)})
        field->installEventFilter(this);
}

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const QFont font = appFont();

    File1 = submenu(bar, "File1", "ﾌｧｲﾙ(&F)", font);
    C1 = menuItem(File1, "C1", "ﾌｫﾙﾀﾞの変更(&C)...");
    C1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Undo1 = menuItem(File1, "Undo1", "元に戻す(&U)");
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Undo1->setEnabled(false);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = menuItem(File1, "Exit1", "Kirabo の終了(&X)");

    Option1 = submenu(bar, "Option1", "ｵﾌﾟｼｮﾝ(&O)", font);
    N2 = submenu(Option1, "N2", "拡張子の統一(&E)", font);
    N6 = menuItem(N2, "N6", "大文字に統一(&L)");
    N7 = menuItem(N2, "N7", "小文字に統一(&S)");
    N5 = menuItem(N2, "N5", "変更して統一(&C)");
    // None checked is keep mode, so the group allows no mark at all.
    auto* extensionGroup = new QActionGroup(this);
    extensionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* item : {N6, N7, N5}) {
        item->setCheckable(true);
        extensionGroup->addAction(item);
    }

    N3 = submenu(Option1, "N3", "連番の桁数(&R)", font);
    N01 = menuItem(N3, "N01", "0");
    N001 = menuItem(N3, "N001", "00");
    N0001 = menuItem(N3, "N0001", "000");
    auto* digitGroup = new QActionGroup(this);
    for (QAction* item : {N01, N001, N0001}) {
        item->setCheckable(true);
        digitGroup->addAction(item);
    }
    N001->setChecked(true);

    N4 = menuItem(Option1, "N4", "名前でｿｰﾄ(&N)");
    N4->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    N4->setCheckable(true);
    N4->setChecked(true);
    N8 = menuItem(Option1, "N8", "撮影日時でｿｰﾄ(&D)");
    N8->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    N8->setCheckable(true);
    // One order at most; neither checked is the file system's order.
    auto* orderGroup = new QActionGroup(this);
    orderGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    orderGroup->addAction(N4);
    orderGroup->addAction(N8);
    N9 = menuItem(Option1, "N9", "拡張子違いを同じ番号に(&G)");
    N9->setCheckable(true);

    Help1 = submenu(bar, "Help1", "ﾍﾙﾌﾟ(&H)", font);
    About1 = menuItem(Help1, "About1", "ﾊﾞｰｼﾞｮﾝ情報(&A)...");
}

void TForm1::buildBackgroundWork()
{
    work_ = new BackgroundWork(
        this, [this](const QString& text) { StatusPanel1->setText(text); },
        [this] { return StatusPanel1->text(); });
    // The exit button closes as the close box does; another folder can be
    // chosen while a slow folder is still being listed.
    work_->allowInput({Button3}, {Button2, C1});
    connect(work_, &BackgroundWork::idle, this, [this] {
        if (closeWhenIdle_)
            QTimer::singleShot(0, this, &QWidget::close);
    });
    engine_.setWorkRunner(*work_);
}

bool TForm1::workInProgress() const { return work_->busy(); }

void TForm1::wireHandlers()
{
    connect(Button1, &QPushButton::clicked, this, [this] { handle(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { handle(&TForm1::C1Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { handle(&TForm1::Button3Click); });
    connect(C1, &QAction::triggered, this, [this] { handle(&TForm1::C1Click); });
    connect(Undo1, &QAction::triggered, this, [this] { handle(&TForm1::Undo1Click); });
    connect(Exit1, &QAction::triggered, this, [this] { handle(&TForm1::Exit1Click); });
    connect(N6, &QAction::triggered, this, [this] { handle(&TForm1::N6Click); });
    connect(N7, &QAction::triggered, this, [this] { handle(&TForm1::N7Click); });
    connect(N5, &QAction::triggered, this, [this] { handle(&TForm1::N5Click); });
    connect(N01, &QAction::triggered, this, [this] { handle(&TForm1::N01Click); });
    connect(N001, &QAction::triggered, this, [this] { handle(&TForm1::N001Click); });
    connect(N0001, &QAction::triggered, this, [this] { handle(&TForm1::N0001Click); });
    connect(N4, &QAction::triggered, this, [this] { handle(&TForm1::N4Click); });
    connect(N8, &QAction::triggered, this, [this] { handle(&TForm1::N8Click); });
    connect(N9, &QAction::triggered, this, [this] { handle(&TForm1::N9Click); });
    connect(About1, &QAction::triggered, this, [this] { handle(&TForm1::About1Click); });
}

void TForm1::handle(void (TForm1::*handler)())
{
    runHandler(this, [this, handler] { (this->*handler)(); });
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
    ComboBox1->setEditText(fromEngine(settings.prefix));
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
            throw std::runtime_error(errorBoxText(fromEngine(errorText(error))).toStdString() +
                                     "\n位置と履歴は保存されずに終了します");
        }
    });
    event->accept();
}

void TForm1::FormClose()
{
    kirabo::saveMainWindowSettings(x(), y(), history());
}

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

void TForm1::N4Click() { engine_.ListF(engine_.FolderPath()); }
void TForm1::N8Click() { engine_.ListF(engine_.FolderPath()); }
void TForm1::N9Click() { engine_.ListF(engine_.FolderPath()); }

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

void TForm1::setPathLabel(const std::string& caption, const std::string& hint)
{
    Label1->setText(fromEngine(caption));
    Label1->setToolTip(fromEngine(hint));
    // A screen reader says the whole folder, not the caption cut to fit.
    Label1->setAccessibleName(fromEngine(hint.empty() ? caption : hint));
    Label1->adjustSize();
}

void TForm1::setBeforeDates(std::vector<kirabo::DateTaken> dates) { beforeModel_->setDates(std::move(dates)); }

const std::vector<std::string>& TForm1::beforeRows() const { return beforeModel_->rows(); }

void TForm1::setBeforeRows(std::vector<std::string> rows) { beforeModel_->setRows(std::move(rows)); }

const std::vector<std::string>& TForm1::afterRows() const { return afterModel_->rows(); }

void TForm1::setAfterRows(std::vector<std::string> rows, std::vector<std::size_t> markedRows,
                          std::vector<kirabo::RefusalReason> reasons)
{
    afterModel_->setRows(std::move(rows), std::move(markedRows), std::move(reasons));
}

std::string TForm1::prefixText() const { return toEngine(ComboBox1->currentText()); }

std::string TForm1::startText() const { return toEngine(Edit3->text()); }

void TForm1::setStartText(const std::string& text) { Edit3->setText(fromEngine(text)); }

std::string TForm1::extensionText() const { return toEngine(Edit1->text()); }

void TForm1::setExtensionText(const std::string& text) { Edit1->setText(fromEngine(text)); }

kirabo::MenuOptions TForm1::options() const
{
    kirabo::MenuOptions marks;
    marks.extensionMode = N6->isChecked()   ? kirabo::ExtensionMode::Upper
                          : N7->isChecked() ? kirabo::ExtensionMode::Lower
                          : N5->isChecked() ? kirabo::ExtensionMode::Replace
                                            : kirabo::ExtensionMode::Keep;
    marks.digits = N001->isChecked()    ? kirabo::DigitMode::TwoDigits
                   : N0001->isChecked() ? kirabo::DigitMode::ThreeDigits
                                        : kirabo::DigitMode::Plain;
    marks.sortByName = N4->isChecked();
    marks.sortByDate = N8->isChecked();
    marks.oneNumberPerShot = N9->isChecked();
    return marks;
}

void TForm1::setStartEnabled(bool enabled) { Button1->setEnabled(enabled); }

void TForm1::setFileCount(std::size_t count) { StatusPanel0->setText(fromEngine(fileCountText(count))); }

void TForm1::setStatusNote(const kirabo::StatusNote& note)
{
    StatusPanel1->setText(fromEngine(statusNoteText(note)));
}

std::vector<std::string> TForm1::history() const
{
    std::vector<std::string> entries;
    for (int i = 0; i < ComboBox1->count(); ++i)
        entries.push_back(toEngine(ComboBox1->itemText(i)));
    return entries;
}

void TForm1::setHistory(std::vector<std::string> entries)
{
    // Filling the list would otherwise replace the prefix being edited.
    const QString prefix = ComboBox1->currentText();
    ComboBox1->clear();
    for (const std::string& entry : entries)
        ComboBox1->addItem(fromEngine(entry));
    ComboBox1->setEditText(prefix);
}

bool TForm1::confirm(const kirabo::RunConfirmation& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), fromEngine(confirmationText(question)),
                    QMessageBox::NoButton, this);
    box.setFont(appFont());
    // Folder and file names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("ｷｬﾝｾﾙ"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}


void TForm1::setUndoEnabled(bool enabled) { Undo1->setEnabled(enabled); }

void TForm1::focusExitButton() { Button3->setFocus(Qt::OtherFocusReason); }

void TForm1::beginWait()
{
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TForm1::endWait()
{
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}

void TForm1::nameForScreenReaders()
{
    // The fields carry their labels' captions, which a screen reader would
    // otherwise not connect to them.
    Label2->setBuddy(ComboBox1);
    Label3->setBuddy(Edit3);
    Label4->setBuddy(Edit1);
    // A combo box is spoken by its text and its label; the text field
    // inside it and its list carry the name.
    ComboBox1->setAccessibleName(fieldName(Label2));
    ComboBox1->lineEdit()->setAccessibleName(fieldName(Label2));
    ComboBox1->view()->setAccessibleName(QStringLiteral("以前に使ったﾌｧｲﾙ名"));
    ComboBox1->setAccessibleDescription(QStringLiteral("新しいﾌｧｲﾙ名の先頭に付ける文字列。一覧は以前に使った文字列"));
    Edit3->setAccessibleName(fieldName(Label3));
    Edit3->setAccessibleDescription(QStringLiteral("最初のﾌｧｲﾙに付ける番号"));
    UpDown1->setAccessibleName(QStringLiteral("連番開始番号の増減"));
    Edit1->setAccessibleName(fieldName(Label4));
    Edit1->setAccessibleDescription(QStringLiteral("すべてのﾌｧｲﾙに付ける拡張子。「変更して統一」のときに使えます"));

    Label1->setAccessibleDescription(QStringLiteral("作業中のﾌｫﾙﾀﾞ"));
    ListBox1->setAccessibleName(QStringLiteral("変更前のﾌｧｲﾙ名"));
    ListBox1->setAccessibleDescription(QStringLiteral("ﾌｫﾙﾀﾞ内のﾌｧｲﾙの今の名前。この順に番号が付きます"));
    ListBox2->setAccessibleName(QStringLiteral("変更後のﾌｧｲﾙ名"));
    ListBox2->setAccessibleDescription(QStringLiteral("左の一覧の同じ行のﾌｧｲﾙに付く新しい名前"));
    Image1->setAccessibleName(QStringLiteral("変更前から変更後へ"));
    StatusPanel0->setAccessibleDescription(QStringLiteral("ﾌｧｲﾙの数"));
    StatusPanel1->setAccessibleDescription(QStringLiteral("最後の変更の結果"));
    StatusBar1->setAccessibleName(QStringLiteral("状態"));

    Button1->setAccessibleDescription(QStringLiteral("右の一覧の名前にすべてのﾌｧｲﾙを変更します"));
    Button2->setAccessibleDescription(QStringLiteral("作業するﾌｫﾙﾀﾞを選びます"));
    Button3->setAccessibleDescription(QStringLiteral("Kirabo を終了します"));
}
