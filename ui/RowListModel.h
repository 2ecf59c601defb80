#pragma once
// The rows of one list of names, held as the engine made them (UTF-8 bytes,
// shared with the listed folder, never copied) and converted for display
// only when a row is drawn, so swapping in 100 000 rows costs nothing.
// Marked rows are rows whose rename cannot succeed; they are drawn in red
// with a tooltip saying so, and a screen reader hears it with the name.
// When the rows are ordered by date, each row's tooltip shows the date that
// placed it, and rows placed without the date the photo was taken are set
// apart.

#include <QAbstractListModel>
#include <QFont>
#include <cstddef>
#include <string>
#include <vector>

#include "DateTaken.h"
#include "RenameOrder.h"
#include "Shared.h"

class RowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    const kirabo::Rows& rows() const { return rows_; }
    // `markedRows` must be ascending; `reasons` says why each is marked.
    // As many rows as before keep the list's place and chosen row.
    void setRows(kirabo::Rows rows, std::vector<std::size_t> markedRows = {},
                 std::vector<kirabo::RefusalReason> reasons = {});
    bool isMarked(std::size_t row) const;
    // Why a marked row cannot be renamed, as its tooltip says it.
    QString markedText(std::size_t row) const;
    // Row i's date, or none; worded only when a tooltip asks for it.
    void setDates(std::vector<kirabo::DateTaken> dates);
    // Ordered by date, this row was placed by its modification time or by no
    // date at all: drawn in dark blue italics (not red: it will be renamed).
    bool isPlacedWithoutDateTaken(std::size_t row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The height of one row; at least the font's line height, so that
    // underscores and descenders are not cut off.
    void setRowHeight(int height) { rowHeight_ = height; }
    // The list's font, for the rows drawn in italics.
    void setFont(const QFont& font)
    {
        italicFont_ = font;
        italicFont_.setItalic(true);
    }

private:
    kirabo::Rows rows_;
    std::vector<std::size_t> marked_;
    std::vector<kirabo::RefusalReason> reasons_;  // beside marked_
    std::vector<kirabo::DateTaken> dates_;
    int rowHeight_ = 12;
    QFont italicFont_;
};
