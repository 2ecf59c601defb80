/*
 * Lets the user walk a folder tree, jump between mounted drives and store the folder reached when
 * OK is pressed. Opening a row, choosing a drive, showing the dialog and applying the stored
 * folder all go through setDirectory, which moves the tree at once and then asks the lister for
 * subfolders. The names come back through subfoldersListed, which matches them to the latest
 * request by number. The drive list must be filled before setDirectory runs, because the folder's
 * drive is looked up in it.
 */
#include "Unit2.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "AppError.h"
#include "AppFont.h"
#include "Drives.h"
#include "ErrorBox.h"
#include "FolderTree.h"
#include "FolderTreeModel.h"
#include "SubfolderLister.h"
#include "UserFolders.h"
#include "Wording.h"
#include "WorkingFolder.h"

namespace {

constexpr int treeRowHeight = 16;
constexpr int treeIndent = 8;

QPushButton* makeButton(const QString& caption, QRect geometry, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    // Neither button is pressed by Enter elsewhere in the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("ﾌｫﾙﾀﾞｰの変更"));
    setFont(appFont());
    setFixedSize(302, 227);

    tree_ = new FolderTreeModel(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                style()->standardIcon(QStyle::SP_DirClosedIcon), this);
    lister_ = new SubfolderLister(this);
    connect(lister_, &SubfolderLister::listed, this, &TForm2::subfoldersListed);

    DirectoryListBox1 = new QListView(this);
    DirectoryListBox1->setGeometry(12, 12, 205, 189);
    DirectoryListBox1->setModel(tree_);
    DirectoryListBox1->setItemDelegate(new FolderTreeDelegate(treeRowHeight, treeIndent, DirectoryListBox1));
    DirectoryListBox1->setUniformItemSizes(true);
    DirectoryListBox1->setIconSize(QSize(14, 14));
    DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirectoryListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    DirectoryListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DirectoryListBox1->installEventFilter(this);
    connect(DirectoryListBox1, &QListView::doubleClicked, this, &TForm2::DirectoryListBox1Open);

    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setGeometry(12, 204, 205, 18);
    // activated comes only from a choice by the user, so showDrive can set the index without
    // moving the tree again.
    connect(DriveComboBox1, &QComboBox::activated, this, &TForm2::DriveComboBox1Change);

    Button1 = makeButton(QStringLiteral("OK"), {224, 24, 73, 21}, this);
    Button2 = makeButton(QStringLiteral("ｷｬﾝｾﾙ"), {224, 52, 73, 21}, this);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::close);

    DirectoryListBox1->setAccessibleName(QStringLiteral("ﾌｫﾙﾀﾞ"));
    DirectoryListBox1->setAccessibleDescription(
        QStringLiteral("今のﾌｫﾙﾀﾞまでの道筋とその中のﾌｫﾙﾀﾞ。開くにはﾀﾞﾌﾞﾙｸﾘｯｸか Enter"));
    DriveComboBox1->setAccessibleName(QStringLiteral("ﾄﾞﾗｲﾌﾞ"));

    setTabOrder(DirectoryListBox1, DriveComboBox1);
    setTabOrder(DriveComboBox1, Button1);
    setTabOrder(Button1, Button2);
    DirectoryListBox1->setFocus();

    fillDrives();
    setDirectory(kirabo::nearestExistingFolder(kirabo::tidyFolder(kirabo::currentFolder())));
}

// With nothing stored, the tree stays where it is. When the stored folder is gone, the tree moves
// to the nearest existing one before the throw, so the dialog is usable once the caller has caught
// the error. The error carries the path as stored, not the tidied form.
void TForm2::FormCreate()
{
    const std::string stored = kirabo::storedWorkingFolder();
    if (stored.empty())
        return;
    const std::string folder = kirabo::tidyFolder(stored);
    if (kirabo::isFolder(folder)) {
        setDirectory(folder);
        return;
    }
    setDirectory(kirabo::nearestExistingFolder(folder));
    throw kirabo::AppError(kirabo::ErrorId::FolderNotFound, stored);
}

const std::string& TForm2::Directory() const { return tree_->folder(); }

// Accepts only after the folder has been stored; on an error the dialog stays open with the tree
// where it was.
void TForm2::Button1Click()
{
    // Errors end here: nothing may unwind through the event loop.
    try {
        kirabo::storeWorkingFolder(Directory());
    } catch (const std::exception& error) {
        showErrorBox(this, QString::fromUtf8(errorText(error)));
        return;
    }
    accept();
}

void TForm2::DirectoryListBox1Open(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    std::string folder = tree_->folderAt(index.row());
    // A folder removed since it was listed: the tree goes to what is left of its path.
    if (!kirabo::isFolder(folder))
        folder = kirabo::nearestExistingFolder(folder);
    setDirectory(folder);
}

// Goes back to where the tree last stood on the drive: after a visit to /mnt/usb/photos, choosing
// /mnt/usb shows photos again. A drive not visited yet opens at its own path.
void TForm2::DriveComboBox1Change(int index)
{
    if (index < 0 || index >= static_cast<int>(drives_.size()))
        return;
    const std::string& drive = drives_[static_cast<std::size_t>(index)];
    const auto known = folderOnDrive_.find(drive);
    setDirectory(kirabo::nearestExistingFolder(known != folderOnDrive_.end() ? known->second : drive));
}

void TForm2::setDirectory(const std::string& folder)
{
    // Comes first, since folderRow and showDrive read the tree's new state.
    tree_->setFolder(folder);
    const QModelIndex current = tree_->index(tree_->folderRow());
    DirectoryListBox1->setCurrentIndex(current);
    DirectoryListBox1->scrollTo(current);
    folderOnDrive_[kirabo::driveOf(folder, drives_)] = folder;
    showDrive();
    // The raised number makes older requests stale: if folder A is asked for as 5 and B as 6, an
    // answer numbered 5 is dropped and cannot put A's subfolders under B.
    lister_->request(++listingId_, folder);
}

void TForm2::subfoldersListed(std::uint64_t id, const std::vector<std::string>& names)
{
    if (id != listingId_)
        return;  // the tree has moved on since this listing was asked for
    tree_->setSubfolders(names);
}

void TForm2::fillDrives()
{
    drives_ = kirabo::currentDrives();
    DriveComboBox1->clear();
    for (const std::string& drive : drives_)
        DriveComboBox1->addItem(QString::fromStdString(drive));
    // The first item added to an empty combo box becomes current, so the tree's drive has to be
    // selected again.
    showDrive();
}

void TForm2::showDrive()
{
    const auto drive = std::find(drives_.begin(), drives_.end(), kirabo::driveOf(Directory(), drives_));
    // An index of -1 leaves no drive selected.
    DriveComboBox1->setCurrentIndex(drive == drives_.end() ? -1 : static_cast<int>(drive - drives_.begin()));
}

void TForm2::showEvent(QShowEvent* event)
{
    // Mounts come and go, and the folder may have changed, while the dialog was hidden.
    fillDrives();
    // Runs even for an unchanged folder, so that its subfolders are listed afresh.
    setDirectory(kirabo::nearestExistingFolder(Directory()));
    QDialog::showEvent(event);
}

// QDialog's own handler would close on Esc and let Enter click a default button, so these keys are
// not passed on to it.
void TForm2::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();  // Esc does not close this dialog
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused button, and no other.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The filter sees the list's keys before the list does. Returning true ends Enter here, so neither
// the view nor keyPressEvent acts on it too. With no current row the index is invalid and nothing
// opens.
bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            DirectoryListBox1Open(DirectoryListBox1->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
