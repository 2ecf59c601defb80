/*
 * Presents one flat list as a tree, with the row number alone deciding what a row is. Rows up to
 * folderRow() read pathFolders_, and later ones read subfolders_ at row - folderRow() - 1.
 * setFolder() drops the subfolders, so setSubfolders() has to come after it. The delegate turns
 * the depth that data() reports into an indent.
 */
#include "FolderTreeModel.h"

#include "FolderTree.h"

namespace {

// A path row shows its last component; the root shows itself.
std::string lastComponent(const std::string& folder)
{
    // "/a/b" gives "b"; "/" is kept apart because the same cut would leave it empty.
    return folder == "/" ? folder : folder.substr(folder.rfind('/') + 1);
}

}  // namespace

FolderTreeModel::FolderTreeModel(QIcon openIcon, QIcon closedIcon, QObject* parent)
    : QAbstractListModel(parent), openIcon_(std::move(openIcon)), closedIcon_(std::move(closedIcon))
{
    setFolder("/");
}

void FolderTreeModel::setFolder(const std::string& folder)
{
    beginResetModel();
    folder_ = folder;
    pathFolders_ = kirabo::pathFolders(folder);
    // Cleared within the same reset, since folderAt() would join the old names to the new folder.
    subfolders_.clear();
    endResetModel();
}

void FolderTreeModel::setSubfolders(const std::vector<std::string>& names)
{
    // Qt needs a row range whose last row is not before its first, so an empty list must skip
    // this, and an empty `names` the insertion below.
    if (!subfolders_.empty()) {
        beginRemoveRows({}, folderRow() + 1, rowCount() - 1);
        subfolders_.clear();
        endRemoveRows();
    }
    if (names.empty())
        return;
    beginInsertRows({}, folderRow() + 1, folderRow() + static_cast<int>(names.size()));
    subfolders_ = names;
    endInsertRows();
}

std::string FolderTreeModel::folderAt(int row) const
{
    // A row outside the list, such as -1 for no row, stands for the current folder.
    if (row < 0 || row >= rowCount())
        return folder_;
    if (row <= folderRow())
        return pathFolders_[row];
    return kirabo::childFolder(folder_, subfolders_[row - folderRow() - 1]);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(pathFolders_.size() + subfolders_.size());
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= rowCount())
        return {};
    const bool onPath = row <= folderRow();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(onPath ? lastComponent(pathFolders_[row]) : subfolders_[row - folderRow() - 1]);
    case Qt::DecorationRole:
        return onPath ? openIcon_ : closedIcon_;
    case DepthRole:
        // Subfolders share one depth: with the current folder in row 2, they all get 3.
        return onPath ? row : folderRow() + 1;
    default:
        return {};
    }
}

FolderTreeDelegate::FolderTreeDelegate(int rowHeight, int indent, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight), indent_(indent)
{}

void FolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem indented = option;
    // Only the left edge moves, so a deeper row has less width for its text.
    indented.rect.setLeft(option.rect.left() + index.data(FolderTreeModel::DepthRole).toInt() * indent_);
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize FolderTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + index.data(FolderTreeModel::DepthRole).toInt() * indent_, rowHeight_};
}
