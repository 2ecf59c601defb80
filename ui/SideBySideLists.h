#pragma once
// The before-list and the after-list read as one table: row i of the one
// is row i of the other. Scrolling either (wheel, bar, keys, page) scrolls
// the other to the same first row, and choosing a row chooses it in both.
// Names too long for a list are cut in the middle, so that the number and
// the extension stay in sight; the row's tooltip then shows the whole name
// above what the list's model says of it. A row reached with the keys shows
// that tooltip too.

#include <QObject>

class QListView;
class QModelIndex;
class QPoint;

class SideBySideLists : public QObject {
    Q_OBJECT
public:
    // Both lists show models of the same rows; they are set before this.
    SideBySideLists(QListView* left, QListView* right, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the row's tooltip shows: its whole name when the list cuts it,
    // then the model's tooltip (the date that placed it, or why it cannot
    // be renamed). Empty when there is nothing to add to what is shown.
    static QString rowTip(const QListView* list, const QModelIndex& index);
    void follow(QListView* leader, QListView* follower);
    void showTip(QListView* list, const QModelIndex& index, const QPoint& at);

    QListView* left_;
    QListView* right_;
    bool following_ = false;
};
