// The working folder going away while the main window lists it: removed,
// made unreadable, its drive unmounted, or its drive's connection lost. The
// run, the undo and a re-listing each say which, leave no stale rows behind,
// and rename nothing.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "LoopImage.h"
#include "ModalWatch.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "WorkingFolder.h"

using kirabo::test::commandOutput;
using kirabo::test::MountedImage;

namespace {

constexpr uid_t nobody = 65534;

// The files of `folder` (not its folders, such as an image's lost+found).
std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    return names;
}

// Root opens every folder whatever its permissions; a case that needs a
// permission to be refused runs as the unprivileged user instead, on files
// handed over to that user, and is root again when it ends.
class AsAnotherUser {
public:
    explicit AsAnotherUser(const std::string& tree)
    {
        if (geteuid() != 0)
            return;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            (void)lchown(entry.path().c_str(), nobody, nobody);
        (void)lchown(tree.c_str(), nobody, nobody);
        active_ = setegid(nobody) == 0 && seteuid(nobody) == 0;
    }
    ~AsAnotherUser()
    {
        if (geteuid() != 0 && getuid() == 0) {
            (void)seteuid(0);
            (void)setegid(0);
        }
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

    bool failed() const { return getuid() == 0 && !active_; }

private:
    bool active_ = false;
};

// The FUSE control file system, where a connection can be cut as an
// unplugged drive cuts it; mounted for the test when it is not already.
class FuseControl {
public:
    FuseControl()
    {
        if (access("/sys/fs/fuse/connections/", F_OK) != 0)
            return;
        struct stat here {};
        struct stat parent {};
        if (stat("/sys/fs/fuse/connections", &here) == 0 && stat("/sys/fs/fuse", &parent) == 0
            && here.st_dev != parent.st_dev) {
            usable_ = true;
            return;
        }
        mountedHere_ = mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr) == 0;
        usable_ = mountedHere_;
    }
    ~FuseControl()
    {
        if (mountedHere_)
            umount2("/sys/fs/fuse/connections", MNT_DETACH);
    }
    FuseControl(const FuseControl&) = delete;
    FuseControl& operator=(const FuseControl&) = delete;

    bool usable() const { return usable_; }

    // Cuts the connection of the FUSE file system mounted at `mountPoint`:
    // from then on every access there fails with ENOTCONN.
    bool abort(const std::string& mountPoint) const
    {
        struct stat mounted {};
        if (stat(mountPoint.c_str(), &mounted) != 0)
            return false;
        const unsigned kernelDevice = (major(mounted.st_dev) << 20) | minor(mounted.st_dev);
        const std::string file = "/sys/fs/fuse/connections/" + std::to_string(kernelDevice) + "/abort";
        const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = write(fd, "1", 1) == 1;
        close(fd);
        return written;
    }

private:
    bool usable_ = false;
    bool mountedHere_ = false;
};

} // namespace

class VanishedFolderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void folderGoneWhileListed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");   // the error box's text; "%1" is the working folder
        QTest::addColumn<QString>("relisted");  // the same for the re-listing; empty: listed, no box
        const QString notFound = QStringLiteral("ﾌｫﾙﾀﾞ '%1' が見つかりません.");
        QTest::newRow("removed") << "removed" << notFound << notFound;
        const QString noPermission = QStringLiteral("ﾌｫﾙﾀﾞ '%1' を開く権限がありません.");
        QTest::newRow("made unreadable") << "unreadable" << noPermission << noPermission;
        // Gone with its drive: what is left of the path is on another file system.
        const QString driveGone = QStringLiteral("ﾌｫﾙﾀﾞ '%1' が見つかりません: ﾄﾞﾗｲﾌﾞが取り外された可能性があります.");
        QTest::newRow("loop image unmounted") << "unmounted" << driveGone << driveGone;
        // The folder was the drive's top: the path now leads to the empty
        // folder it was mounted on, which is listed as it is.
        QTest::newRow("loop image unmounted from its mount point")
            << "unmounted top" << "%1 は一覧にしたときのﾌｫﾙﾀﾞではありません." << "";
        const QString cut = QStringLiteral("ﾌｫﾙﾀﾞ '%1' を読み込めません: ﾄﾞﾗｲﾌﾞとの接続が切れています.");
        QTest::newRow("drive's connection lost") << "disconnected" << cut << cut;
    }

    // Listed and renamed once, the folder goes; then the run, the undo and a
    // re-listing are each tried, as a user would, and each is refused with
    // its reason.
    void folderGoneWhileListed()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QFETCH(QString, relisted);
        const bool onImage = how == "unmounted" || how == "unmounted top" || how == "disconnected";

        TempFolder sandbox;
        chmod(sandbox.path().c_str(), 0755);
        sandbox.isolateUserFolders();
        std::string medium = sandbox.path();
        std::unique_ptr<MountedImage> disk;
        std::unique_ptr<FuseControl> fuseControl;
        if (onImage) {
            const bool fuse = how == "disconnected";
            if (fuse) {
                if (const auto missing =
                        kirabo::test::missingImagePrerequisite({"mkfs.exfat", "mount.exfat-fuse"}, true))
                    QSKIP(missing->c_str());
                fuseControl = std::make_unique<FuseControl>();
                if (!fuseControl->usable())
                    QSKIP("the FUSE control file system cannot be mounted here");
            } else if (const auto missing = kirabo::test::missingImagePrerequisite({"mkfs.ext4"})) {
                QSKIP(missing->c_str());
            }
            medium = sandbox / "mnt";
            std::filesystem::create_directory(medium);
            const std::string image = sandbox / "drive.img";
            QVERIFY(commandOutput("truncate -s 32M " + image + " && "
                                  + (fuse ? "mkfs.exfat " : "mkfs.ext4 -q ") + image));
            disk = std::make_unique<MountedImage>(image, medium, fuse ? "exfat-fuse" : "ext4");
            if (!disk->mounted())
                QSKIP("the image cannot be mounted here");
        }
        const std::string folder = how == "unmounted top" ? medium + "/" : medium + "/photos/";
        std::filesystem::create_directory(folder);
        writeFile(folder + "b.jpg", "b");
        writeFile(folder + "a.jpg", "a");
        std::unique_ptr<AsAnotherUser> user;
        if (how == "unreadable") {
            user = std::make_unique<AsAnotherUser>(sandbox.path());
            if (user->failed())
                QSKIP("cannot act as another user here");
        }
        kirabo::storeWorkingFolder(folder.substr(0, folder.size() - 1));

        TForm1 form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ModalWatch boxes;
        // One run first, so that the undo has something to undo.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTRY_COMPARE(filesIn(folder), (std::set<std::string>{"NEW00.jpg", "NEW01.jpg"}));
        QTRY_VERIFY(form.Undo1->isEnabled());
        QCOMPARE(boxes.texts.size(), 1);  // the confirmation
        QCOMPARE(form.ListBox1->model()->rowCount(), 2);

        const std::string moved = sandbox / "moved";
        if (how == "removed") {
            QVERIFY(rename((medium + "/photos").c_str(), moved.c_str()) == 0);
        } else if (how == "unreadable") {
            QVERIFY(chmod(folder.c_str(), 0) == 0);
        } else if (how == "unmounted" || how == "unmounted top") {
            QVERIFY2(umount(medium.c_str()) == 0, strerror(errno));
        } else {
            QVERIFY(fuseControl->abort(medium));
        }

        const QString shownFolder = QString::fromStdString(folder);
        const std::function<void()> tries[] = {
            [&] { QTest::mouseClick(form.Button1, Qt::LeftButton); },
            [&] { form.Undo1->trigger(); },
            [&] { form.N4->trigger(); },  // by name off: the folder is listed afresh
        };
        const char* names[] = {"run", "undo", "re-listing"};
        for (int i = 0; i < 3; ++i) {
            const QString expected = QString(i < 2 ? message : relisted).replace(QStringLiteral("%1"), shownFolder);
            const qsizetype seen = boxes.texts.size();
            tries[i]();
            if (expected.isEmpty()) {
                QTest::qWait(200);
                QCOMPARE(boxes.texts.mid(seen), QStringList());
            } else {
                QTRY_VERIFY2(boxes.texts.size() > seen, names[i]);
                QCOMPARE(boxes.texts.mid(seen), QStringList{expected});
            }
            // No row of a folder that is not there stays, and nothing can be started.
            QCOMPARE(form.ListBox1->model()->rowCount(), 0);
            QCOMPARE(form.ListBox2->model()->rowCount(), 0);
            QVERIFY(!form.Button1->isEnabled());
            QCOMPARE(form.StatusPanel0->text(), QStringLiteral("0 個のｵﾌﾞｼﾞｪｸﾄ"));
        }
        form.close();

        // Nothing was renamed: the folder, back where it can be seen, holds
        // what the first run left.
        std::string checked = folder;
        if (how == "removed") {
            checked = moved + "/";
        } else if (how == "unreadable") {
            QVERIFY(chmod(folder.c_str(), 0755) == 0);
            user.reset();
        } else {
            disk.reset();
            const std::string image = sandbox / "drive.img";
            disk = std::make_unique<MountedImage>(image, medium, how == "disconnected" ? "exfat-fuse" : "ext4");
            QVERIFY(disk->mounted());
        }
        QCOMPARE(filesIn(checked), (std::set<std::string>{"NEW00.jpg", "NEW01.jpg"}));
    }
};

QTEST_MAIN(VanishedFolderTest)
#include "VanishedFolderTest.moc"
