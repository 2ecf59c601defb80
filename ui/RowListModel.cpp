#include "RowListModel.h"

#include <QBrush>
#include <QColor>
#include <QSize>
#include <algorithm>
#include <utility>

void RowListModel::setRows(std::vector<std::string> rows, std::vector<std::size_t> markedRows)
{
    beginResetModel();
    rows_ = std::move(rows);
    marked_ = std::move(markedRows);
    endResetModel();
}

bool RowListModel::isMarked(std::size_t row) const
{
    return std::binary_search(marked_.begin(), marked_.end(), row);
}

int RowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return {};
    const auto row = std::size_t(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Names that are not valid UTF-8 show replacement marks.
        return QString::fromUtf8(rows_[row]);
    case Qt::SizeHintRole:
        return QSize(1, rowHeight_);
    case Qt::ForegroundRole:
        if (isMarked(row))
            return QBrush(QColor(Qt::red));
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (isMarked(row))
            return QStringLiteral("変更できません");
        return {};
    case Qt::AccessibleTextRole:
        // Red alone says nothing to a screen reader.
        if (isMarked(row))
            return QString::fromUtf8(rows_[row]) + QStringLiteral(" (変更できません)");
        return {};
    default:
        return {};
    }
}
