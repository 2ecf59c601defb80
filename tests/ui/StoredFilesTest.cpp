// Whatever is found where the settings file and the journal should be, the
// program starts, offers what the files say, closes, and leaves the user's
// files as they were or as it meant to write them. Each case starts and
// closes the real main window over a temporary folder.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "IniFile.h"
#include "Unit1.h"
#include "UserFolders.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Runs one table of start-up situations against the real main window. Each row names the files to
// create, a function that arranges the settings file and journal, and what the window should then
// show. The single test builds a temporary sandbox, arranges it, opens the window, compares
// history, prefix, position and undo, closes the window and looks at the disk again. Sandbox
// steers the program through process-wide state, the XDG variables and the current folder, so only
// one can be in use at a time and it has to exist before the window does.
class Sandbox {
public:
    Sandbox()
    {
        QDir(root_.path()).mkpath(QStringLiteral("files"));
        // These come before settings() and journal() are called, since both paths are worked out
        // from the environment. The final 1 overwrites the values left by the previous row's
        // sandbox.
        setenv("XDG_CONFIG_HOME", (root() + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root() + "/state").c_str(), 1);
        fs::create_directories(fs::path(settings()).parent_path());
        fs::create_directories(fs::path(journal()).parent_path());
        if (chdir(folder().c_str()) != 0)
            qFatal("cannot enter the sandbox");
    }
    // A destructor body runs before the members are destroyed, so the process has left the folder
    // by the time root_ removes it.
    ~Sandbox() { (void)chdir("/"); }

    std::string root() const { return root_.path().toStdString(); }
    std::string folder() const { return root() + "/files"; }
    std::string settings() const { return kirabo::settingsFilePath(); }
    std::string journal() const { return kirabo::journalFilePath(kirabo::executablePath()); }

    // Lists names in a set because directory_iterator gives no particular order.
    std::set<std::string> filesOnDisk() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    QTemporaryDir root_;
};

void put(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened yields an empty string, so the caller's comparison fails instead of
// an exception being thrown.
std::string get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

const std::string bom = "\xEF\xBB\xBF";
// Count holds the last index, not the number of rows: Count=2 goes with Name0 to Name2, and undo
// is expected to bring back c.jpg as well.
const std::string threeRowJournal =
    "[ItemCount]\nCount=2\n[OldName]\nName0=a.jpg\nName1=b.jpg\nName2=c.jpg\n"
    "[NewName]\nName0=x0.jpg\nName1=x1.jpg\nName2=x2.jpg\n";

// Puts a FIFO, a folder, a link to a device or an oversized file in place.
void fifoAt(const std::string& path) { QVERIFY(mkfifo(path.c_str(), 0600) == 0); }
void folderAt(const std::string& path) { fs::create_directory(path); }
void zeroLinkAt(const std::string& path) { fs::create_symlink("/dev/zero", path); }
// The readable section at the front is a probe: if the oversized file were read after all, "big"
// would turn up in a history that the case expects to be empty.
void hugeFileAt(const std::string& path)
{
    put(path, "[Data]\nItem0=big\n");
    fs::resize_file(path, kirabo::IniFile::maximumFileSize + 1);  // sparse: costs no disk
}

// The table fills these fields by position, so a new or moved field means changing every row.
struct Case {
    const char* name;
    // Runs after the files have been created and before the window is constructed.
    std::function<void(const Sandbox&)> arrange;
    Names files;                // the working folder
    QStringList history;        // the slots stored; a missing slot repeats the one before
    QString prefix;
    QPoint position;            // (-1, -1): the design position on the primary screen
    bool undoOffered;
    Names filesAfterUndo;       // when undo is offered
    bool saveFails;             // closing shows one error and closes all the same
    std::function<void(const Sandbox&)> checkAfterClose;
};

// A marker rather than a place: the test swaps it for the primary screen's corner plus (186, 118),
// so no row can expect a real (-1, -1).
const QPoint design(-1, -1);

// The file is still what it was: same kind, same bytes or size.
std::function<void(const Sandbox&)> settingsUntouched(fs::file_type type, std::uintmax_t size = 0)
{
    // Captures by value because the lambda outlives this call. symlink_status looks at the link
    // itself, so a link to a device reports symlink, and nothing is opened, which matters for a
    // FIFO or an endless device.
    return [=](const Sandbox& sandbox) {
        QCOMPARE(fs::symlink_status(sandbox.settings()).type(), type);
        if (type == fs::file_type::regular)
            QCOMPARE(fs::file_size(sandbox.settings()), size);
    };
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"CR CR LF line ends",
         [](const Sandbox& s) { put(s.settings(), "[Data]\r\nItem0=holiday\r\r\nItem1=trip\r\n; mine\r\n"); },
         {"a.jpg"}, {"holiday", "trip"}, "trip", design, false, {}, false,
         [](const Sandbox& s) {
             const std::string saved = get(s.settings());
             // The doubled CR stays in the file although the history shows plain "holiday".
             QVERIFY(saved.starts_with("[Data]\r\nItem0=holiday\r\r\nItem1=trip\r\n"));
             QVERIFY(saved.find("; mine\r\n") != std::string::npos);
             // A line added by the program takes the CR LF ending of the lines around it.
             QVERIFY(saved.find("Left=186\r\n") != std::string::npos);
         }},
        {"byte-order mark before the first section",
         [](const Sandbox& s) {
             put(s.settings(), bom + "[Data]\nItem0=a\n");
             put(s.journal(), bom + threeRowJournal);
         },
         {"x0.jpg", "x1.jpg", "x2.jpg"}, {"a"}, "a", design, true, {"a.jpg", "b.jpg", "c.jpg"}, false,
         [](const Sandbox& s) { QVERIFY(get(s.settings()).starts_with(bom + "[Data]\nItem0=a\n")); }},
        {"position on a screen since unplugged",
         [](const Sandbox& s) { put(s.settings(), "[Window]\nLeft=5000\nTop=4000\n"); },
         {"a.jpg"}, {}, "NEW", design, false, {}, false,
         [](const Sandbox& s) { QVERIFY(get(s.settings()).starts_with("[Window]\nLeft=186\nTop=118\n")); }},
        {"settings and journal behind symbolic links",
         [](const Sandbox& s) {
             fs::create_directory(s.root() + "/dotfiles");
             put(s.root() + "/dotfiles/Kirabo.conf", "[Data]\nItem0=linked\n");
             put(s.root() + "/dotfiles/journal.ini", threeRowJournal);
             // A relative target is resolved from the folder holding the link, so this works only
             // while the settings folder lies two levels below root().
             fs::create_symlink("../../dotfiles/Kirabo.conf", s.settings());
             fs::create_symlink(s.root() + "/dotfiles/journal.ini", s.journal());
         },
         {"x0.jpg", "x1.jpg", "x2.jpg"}, {"linked"}, "linked", design, true, {"a.jpg", "b.jpg", "c.jpg"}, false,
         [](const Sandbox& s) {
             // Saving has to go through the link: the link is still there and the new position is
             // in its target. Replacing the path with a fresh file would fail here.
             QVERIFY(fs::is_symlink(s.settings()));
             QVERIFY(get(s.root() + "/dotfiles/Kirabo.conf").find("Left=186") != std::string::npos);
         }},
        {"FIFOs in place of both",
         [](const Sandbox& s) {
             // Opening a FIFO for reading normally waits for a writer, and none ever comes here,
             // so a plain blocking open would hang the start.
             fifoAt(s.settings());
             fifoAt(s.journal());
         },
         {"a.jpg"}, {}, "NEW", design, false, {}, true, settingsUntouched(fs::file_type::fifo)},
        {"folders in place of both",
         [](const Sandbox& s) {
             folderAt(s.settings());
             folderAt(s.journal());
         },
         {"a.jpg"}, {}, "NEW", design, false, {}, true, settingsUntouched(fs::file_type::directory)},
        {"links to an endless device",
         [](const Sandbox& s) {
             zeroLinkAt(s.settings());
             zeroLinkAt(s.journal());
         },
         {"a.jpg"}, {}, "NEW", design, false, {}, true, settingsUntouched(fs::file_type::symlink)},
        {"larger than any file the program writes",
         [](const Sandbox& s) { hugeFileAt(s.settings()); },
         {"a.jpg"}, {}, "NEW", design, false, {}, true,
         settingsUntouched(fs::file_type::regular, kirabo::IniFile::maximumFileSize + 1)},
        {"empty files",
         [](const Sandbox& s) {
             put(s.settings(), "");
             put(s.journal(), "");
         },
         {"a.jpg"}, {}, "NEW", design, false, {}, false,
         [](const Sandbox& s) { QVERIFY(get(s.settings()).starts_with("[Window]\nLeft=186\n")); }},
        {"text that is not UTF-8",
         [](const Sandbox& s) { put(s.settings(), "[Data]\nItem0=caf\xE9\n; \xFF\xFE note\n[Other\xFF]\nk=\x81\n"); },
         {"a.jpg"}, {QStringLiteral("caf\uFFFD")}, QStringLiteral("caf\uFFFD"), design, false, {}, false,
         [](const Sandbox& s) {
             // The bad byte in Item0 is shown as U+FFFD, but lines the program does not set keep
             // their raw bytes.
             QVERIFY(get(s.settings()).find("; \xFF\xFE note\n[Other\xFF]\nk=\x81\n") != std::string::npos);
         }},
        {"a hundred thousand empty section headers",
         [](const Sandbox& s) {
             put(s.settings(), "[Data]\nItem0=a\n" + repeated("[]\n", 100000) + "[Window]\nLeft=300\nTop=200\n");
         },
         {"a.jpg"}, {"a"}, "a", QPoint(300, 200), false, {}, false,
         [](const Sandbox& s) {
             const std::string saved = get(s.settings());
             // The headers must survive as one unbroken run directly before [Window], neither
             // merged nor dropped.
             QVERIFY(saved.find(repeated("[]\n", 100000) + "[Window]\nLeft=300\nTop=200\n") != std::string::npos);
         }},
        {"comment lines after every journal section",
         [](const Sandbox& s) {
             const std::string notes = repeated("; note\n", 2000);
             put(s.journal(), "[ItemCount]\nCount=1\n" + notes + "[OldName]\nName0=a.jpg\nName1=b.jpg\n" + notes +
                                  "[NewName]\nName0=x0.jpg\nName1=x1.jpg\n" + notes);
         },
         {"x0.jpg", "x1.jpg"}, {}, "NEW", design, true, {"a.jpg", "b.jpg"}, false, nullptr},
    };
    return table;
}

} // namespace

class StoredFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Each row closes its only window. Without this Qt would ask the application to quit then,
    // while later rows still need the event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void whateverIsOnDiskTheProgramStartsAndCloses_data()
    {
        // Only the index goes through Qt's data table, so Case needs no metatype; the test looks
        // the row up again.
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }

    void whateverIsOnDiskTheProgramStartsAndCloses()
    {
        QFETCH(int, index);
        const Case& c = cases()[std::size_t(index)];
        // Declared before the form, so the form is destroyed first, while its folder still exists.
        Sandbox sandbox;
        for (const std::string& name : c.files)
            put(sandbox.folder() + "/" + name, "");
        c.arrange(sandbox);

        TForm1 form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QStringList history;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            history << form.ComboBox1->itemText(i);
        QStringList expectedHistory = c.history;
        // Fills up to ten slots: {"holiday", "trip"} becomes holiday followed by nine times trip.
        // An empty list stays empty, as last() needs an element.
        while (!expectedHistory.isEmpty() && expectedHistory.size() < 10)
            expectedHistory << expectedHistory.last();
        QCOMPARE(history, expectedHistory);
        QCOMPARE(form.ComboBox1->currentText(), c.prefix);
        // With the primary screen at (0, 0) this gives (186, 118), the Left and Top values that
        // the table looks for in the saved files.
        const QPoint expected = c.position == design
                                    ? QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(186, 118)
                                    : c.position;
        QCOMPARE(form.pos(), expected);
        QCOMPARE(form.Undo1->isEnabled(), c.undoOffered);
        if (c.undoOffered) {
            form.Undo1->trigger();
            // Compared without waiting, so the undo has to be finished when trigger() returns.
            QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>(c.filesAfterUndo.begin(), c.filesAfterUndo.end())));
        }

        // Every box that comes up while closing is answered and kept.
        QStringList boxes;
        // A message box runs its own event loop inside close(), which does not return until the
        // box is answered. The timer still fires in that loop and can answer it.
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is taken before the key press, which may close the box.
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        // Started only now, so a box raised during start-up or undo is neither recorded nor
        // answered.
        answerer.start(20);
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        // Leaves time for about five more timer ticks, so a box that appears after close() has
        // returned is caught too.
        QTest::qWait(100);
        // The whole list is compared, so a second error box fails the case just as a missing one
        // does.
        if (c.saveFails)
            QCOMPARE(boxes, QStringList{QStringLiteral("'Item9' の設定に失敗しました.\n位置と履歴は保存されずに終了します.")});
        else
            QCOMPARE(boxes, QStringList());
        // A row may pass nullptr, and calling an empty std::function would throw. A failed check
        // returns only from the callback, which is harmless as long as this stays the last step.
        if (c.checkAfterClose)
            c.checkAfterClose(sandbox);
    }
};

QTEST_MAIN(StoredFilesTest)
#include "StoredFilesTest.moc"
