#pragma once
// The rows of the folder tree list: the folders from "/" down to the current
// folder (drawn open), then the current folder's subfolders (drawn closed),
// each indented by its depth. Texts stay bytes until a row is drawn.

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

class FolderTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int DepthRole = Qt::UserRole + 1;

    FolderTreeModel(QIcon openIcon, QIcon closedIcon, QObject* parent = nullptr);

    // Shows the path rows of the tidy folder text `folder`, without subfolders.
    void setFolder(const std::string& folder);
    // Adds the subfolders of the current folder below its row.
    void setSubfolders(const std::vector<std::string>& names);

    const std::string& folder() const { return folder_; }
    int folderRow() const { return static_cast<int>(pathFolders_.size()) - 1; }
    // The folder a row stands for.
    std::string folderAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QIcon openIcon_;
    QIcon closedIcon_;
    std::string folder_;
    std::vector<std::string> pathFolders_;
    std::vector<std::string> subfolders_;
};

// Draws a row indented by its depth, at the tree's fixed row height.
class FolderTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FolderTreeDelegate(int rowHeight, int indent, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int rowHeight_;
    int indent_;
};
