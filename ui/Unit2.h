#pragma once
// The folder dialog: a folder tree and a list of mounted file systems. It
// hands the chosen folder to the main window only through the settings
// (storeWorkingFolder).

#include <QDialog>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QListView;
class QModelIndex;
class QPushButton;
class FolderTreeModel;
class SubfolderLister;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog hidden; call FormCreate once afterwards (it may throw
    // AppError, which start-up shows in the error box and goes past).
    explicit TForm2(QWidget* parent = nullptr);
    void FormCreate();

    // The tree's current folder, as it is stored: absolute, no trailing "/"
    // except for "/" itself.
    const std::string& Directory() const;
    // Makes `folder` (tidy, existing) the tree's current folder, as opening it would.
    void showFolder(const std::string& folder) { setDirectory(folder); }

    // The controls, under the names the dialog's design gives them.
    // Name: role — caption (what it shows).
    QListView* DirectoryListBox1;  // folder tree: the path to the folder and its subfolders
    QComboBox* DriveComboBox1;     // mounted file systems; choosing one moves the tree there
    QPushButton* Button1;          // store the tree's folder and close — "OK"
    QPushButton* Button2;          // close without storing — "ｷｬﾝｾﾙ"

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button1Click();
    void DirectoryListBox1Open(const QModelIndex& index);
    void DriveComboBox1Change(int index);
    void setDirectory(const std::string& folder);
    void subfoldersListed(std::uint64_t id, const std::vector<std::string>& names);
    void fillDrives();
    void showDrive();

    FolderTreeModel* tree_;
    SubfolderLister* lister_;
    std::uint64_t listingId_ = 0;
    std::vector<std::string> drives_;
    // Where the tree last stood on each drive, shown again when that drive is chosen.
    std::map<std::string, std::string> folderOnDrive_;
};
