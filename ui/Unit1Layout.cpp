// The main window's layout, as a form designer would keep it: the controls
// with their places, captions and first states, the menus, the option
// table, the wiring of the handlers and the names a screen reader speaks.
// What the window does is in Unit1.cpp.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QValidator>
#include <algorithm>

#include "AppFont.h"
#include "RowListModel.h"
#include "SideBySideLists.h"
#include "Unit1.h"
#include "UpDown.h"
#include "UserFolders.h"

namespace {

// The client area below the menu bar; the menu bar adds on top of it.
constexpr int clientWidth = 390;
constexpr int clientHeight = 232;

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

// A label's caption as the name of the field it stands over: "ﾌｧｲﾙ名 :" -> "ﾌｧｲﾙ名".
QString fieldName(const QLabel* label)
{
    QString text = label->text();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

}  // namespace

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
    new SideBySideLists(ListBox1, ListBox2, this);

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

// The option menu's items in the order they stand: designer name, caption,
// group, first state, handler and what the item chooses while checked.
// Items of one group exclude each other; with nothing checked the menu
// chooses what TForm1::options starts from.
const std::vector<TForm1::OptionItem>& TForm1::optionItems()
{
    using kirabo::DigitMode;
    using kirabo::ExtensionMode;
    using kirabo::ListingOrder;
    using Options = kirabo::NumberingOptions;
    static const std::vector<OptionItem> items = {
        // extensions in capitals
        {&TForm1::N6, "N6", "大文字に統一(&L)", OptionGroup::Extension, Qt::Key(0), false, &TForm1::N6Click,
         [](Options& o) { o.extensionMode = ExtensionMode::Upper; }},
        // extensions in small letters
        {&TForm1::N7, "N7", "小文字に統一(&S)", OptionGroup::Extension, Qt::Key(0), false, &TForm1::N7Click,
         [](Options& o) { o.extensionMode = ExtensionMode::Lower; }},
        // every extension replaced with Edit1's
        {&TForm1::N5, "N5", "変更して統一(&C)", OptionGroup::Extension, Qt::Key(0), false, &TForm1::N5Click,
         [](Options& o) { o.extensionMode = ExtensionMode::Replace; }},
        // numbers without leading zeros
        {&TForm1::N01, "N01", "0", OptionGroup::Digits, Qt::Key(0), false, &TForm1::N01Click,
         [](Options& o) { o.digits = DigitMode::Plain; }},
        // numbers padded to two digits
        {&TForm1::N001, "N001", "00", OptionGroup::Digits, Qt::Key(0), true, &TForm1::N001Click,
         [](Options& o) { o.digits = DigitMode::TwoDigits; }},
        // numbers padded to three digits
        {&TForm1::N0001, "N0001", "000", OptionGroup::Digits, Qt::Key(0), false, &TForm1::N0001Click,
         [](Options& o) { o.digits = DigitMode::ThreeDigits; }},
        // numbered in name order (with N8 off too: the folder's order)
        {&TForm1::N4, "N4", "名前でｿｰﾄ(&N)", OptionGroup::Order, Qt::Key_S, true, &TForm1::N4Click,
         [](Options& o) { o.order = ListingOrder::ByName; }},
        // numbered in the order the photos were taken (not from the design)
        {&TForm1::N8, "N8", "撮影日時でｿｰﾄ(&D)", OptionGroup::Order, Qt::Key_D, false, &TForm1::relist,
         [](Options& o) { o.order = ListingOrder::ByDateTaken; }},
        // one number per shot: IMG_0001.CR2, .JPG, .xmp (not from the design)
        {&TForm1::N9, "N9", "拡張子違いを同じ番号に(&G)", OptionGroup::Alone, Qt::Key(0), false, &TForm1::relist,
         [](Options& o) { o.oneNumberPerShot = true; }},
    };
    return items;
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
    N3 = submenu(Option1, "N3", "連番の桁数(&R)", font);
    // None checked is keep mode, or the folder's order: those groups allow
    // no mark at all. One digit mode is always checked.
    auto* extensionGroup = new QActionGroup(this);
    extensionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto* digitGroup = new QActionGroup(this);
    auto* orderGroup = new QActionGroup(this);
    orderGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const OptionItem& row : optionItems()) {
        QMenu* menu = row.group == OptionGroup::Extension ? N2 : row.group == OptionGroup::Digits ? N3 : Option1;
        QAction* item = menuItem(menu, row.name, row.caption);
        this->*row.item = item;
        if (row.ctrlKey != Qt::Key(0))
            item->setShortcut(QKeySequence(Qt::CTRL | row.ctrlKey));
        item->setCheckable(true);
        if (row.group == OptionGroup::Extension)
            extensionGroup->addAction(item);
        else if (row.group == OptionGroup::Digits)
            digitGroup->addAction(item);
        else if (row.group == OptionGroup::Order)
            orderGroup->addAction(item);
        item->setChecked(row.checked);
    }

    Help1 = submenu(bar, "Help1", "ﾍﾙﾌﾟ(&H)", font);
    About1 = menuItem(Help1, "About1", "ﾊﾞｰｼﾞｮﾝ情報(&A)...");
}

void TForm1::wireHandlers()
{
    connect(Button1, &QPushButton::clicked, this, [this] { handle(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { handle(&TForm1::C1Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { handle(&TForm1::Button3Click); });
    connect(C1, &QAction::triggered, this, [this] { handle(&TForm1::C1Click); });
    connect(Undo1, &QAction::triggered, this, [this] { handle(&TForm1::Undo1Click); });
    connect(Exit1, &QAction::triggered, this, [this] { handle(&TForm1::Exit1Click); });
    for (const OptionItem& row : optionItems())
        connect(this->*row.item, &QAction::triggered, this, [this, handler = row.handler] { handle(handler); });
    connect(About1, &QAction::triggered, this, [this] { handle(&TForm1::About1Click); });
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
