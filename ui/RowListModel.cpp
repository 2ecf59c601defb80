#include "RowListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSize>
#include <algorithm>
#include <utility>

#include "Wording.h"

namespace {

QString fromEngine(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A row ordered by date but placed by its modification time, or by no date
// at all, rather than by when the photo was taken.
bool placedWithoutDateTaken(const kirabo::DateTaken& date)
{
    return date.source == kirabo::DateTaken::Modified || date.source == kirabo::DateTaken::Unknown;
}

}  // namespace

void RowListModel::setRows(kirabo::Rows rows, std::vector<std::size_t> markedRows,
                           std::vector<kirabo::RefusalReason> reasons)
{
    // As many rows as before (a plan made anew, a folder listed again after
    // a run): the list stays where it was scrolled, with its row chosen.
    const bool sameCount = rows.size() == rows_.size();
    if (!sameCount)
        beginResetModel();
    rows_ = std::move(rows);
    marked_ = std::move(markedRows);
    reasons_ = std::move(reasons);
    if (!sameCount)
        endResetModel();
    else if (!rows_.empty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void RowListModel::setDates(std::vector<kirabo::DateTaken> dates)
{
    dates_ = std::move(dates);
    if (!rows_.empty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1),
                         {Qt::ToolTipRole, Qt::FontRole, Qt::ForegroundRole, Qt::AccessibleTextRole});
}

bool RowListModel::isPlacedWithoutDateTaken(std::size_t row) const
{
    return row < dates_.size() && placedWithoutDateTaken(dates_[row]);
}

bool RowListModel::isMarked(std::size_t row) const { return std::binary_search(marked_.begin(), marked_.end(), row); }

QString RowListModel::markedText(std::size_t row) const
{
    const auto at = std::lower_bound(marked_.begin(), marked_.end(), row);
    const auto i = std::size_t(at - marked_.begin());
    if (at == marked_.end() || *at != row)
        return {};
    return fromEngine(i < reasons_.size() ? refusalText(reasons_[i]) : refusalText());
}

int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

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
        // Not red, which says "cannot be renamed": these rows will be, only
        // their place in the order is a guess.
        if (isPlacedWithoutDateTaken(row))
            return QBrush(QColor(Qt::darkBlue));
        return {};
    case Qt::FontRole:
        if (isPlacedWithoutDateTaken(row))
            return italicFont_;
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (isMarked(row))
            return markedText(row);
        if (row < dates_.size())
            return fromEngine(dateText(dates_[row]));
        return {};
    case Qt::AccessibleTextRole:
        // Red alone says nothing to a screen reader.
        if (isMarked(row) || isPlacedWithoutDateTaken(row))
            return fromEngine(spokenRowText(rows_[row], isMarked(row)));
        return {};
    default:
        return {};
    }
}
