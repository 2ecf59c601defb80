#pragma once
// The rows of one list of names, held as the engine made them (UTF-8 bytes)
// and converted for display only when a row is drawn, so swapping in 100 000
// rows costs one vector move. Marked rows are rows whose rename cannot
// succeed; they are drawn in red with a tooltip saying so, and a screen reader
// hears it with the name.

#include <QAbstractListModel>
#include <cstddef>
#include <string>
#include <vector>

class RowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<std::string>& rows() const { return rows_; }
    // `markedRows` must be ascending.
    void setRows(std::vector<std::string> rows, std::vector<std::size_t> markedRows = {});
    bool isMarked(std::size_t row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The height of one row; at least the font's line height, so that
    // underscores and descenders are not cut off.
    void setRowHeight(int height) { rowHeight_ = height; }

private:
    std::vector<std::string> rows_;
    std::vector<std::size_t> marked_;
    int rowHeight_ = 12;
};
