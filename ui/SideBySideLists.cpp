/*
 * Keeps two list views on the same scroll position, current row and selection, and shows tips for
 * their rows. Changes in either list reach the other through signals; follow() copies current row
 * and selection by row number, with following_ stopping the echo. Both views need their models
 * before construction, because the connections are made to the selection models present then. Tips
 * come from the mouse through eventFilter() and from the keyboard through currentChanged, and both
 * ways end in showTip().
 */
#include "SideBySideLists.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

namespace {

// The width a row's text is drawn in: the row less the style's text margins.
int textWidth(const QListView* list, const QModelIndex& index)
{
    // Qt's common style pads item text by this metric plus one pixel on each side: a metric of 2
    // takes 6 pixels off the row's width.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return list->visualRect(index).width() - 2 * margin;
}

}  // namespace

SideBySideLists::SideBySideLists(QListView* left, QListView* right, QObject* parent)
    : QObject(parent), left_(left), right_(right)
{
    for (QListView* list : {left_, right_}) {
        QListView* other = list == left_ ? right_ : left_;
        list->setTextElideMode(Qt::ElideMiddle);
        list->viewport()->installEventFilter(this);
        QScrollBar* bar = list->verticalScrollBar();
        // The two bars do not call each other forever, because setting a bar to the value it
        // already has emits nothing.
        connect(bar, &QScrollBar::valueChanged, this,
                [other](int value) { other->verticalScrollBar()->setValue(value); });
        // A list laid out anew (its rows replaced) takes the other's place.
        connect(bar, &QScrollBar::rangeChanged, this,
                [bar, other] { bar->setValue(other->verticalScrollBar()->value()); });
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list, other](const QModelIndex& current) {
                    follow(list, other);
                    // The follower's current row changes too and arrives here as well; the focus
                    // test keeps the tip to the list being used.
                    if (list->hasFocus() && current.isValid())
                        showTip(list, current, list->visualRect(current).bottomLeft());
                });
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, list, other] { follow(list, other); });
    }
}

QString SideBySideLists::rowTip(const QListView* list, const QModelIndex& index)
{
    if (!index.isValid())
        return {};
    QStringList lines;
    const QString name = index.data(Qt::DisplayRole).toString();
    const QVariant rowFont = index.data(Qt::FontRole);
    // A row may be drawn in a font of its own, such as italics, whose widths differ from the list
    // font's.
    const QFontMetrics metrics(rowFont.isValid() ? rowFont.value<QFont>() : list->font());
    // The name joins the tip only when it is too wide for the row and so is drawn shortened.
    if (metrics.horizontalAdvance(name) > textWidth(list, index))
        lines << name;
    const QString said = index.data(Qt::ToolTipRole).toString();
    if (!said.isEmpty())
        lines << said;
    return lines.join(QLatin1Char('\n'));
}

void SideBySideLists::follow(QListView* leader, QListView* follower)
{
    // Changing the follower's selection model emits the same signals, which call back here with
    // the roles swapped.
    if (following_)
        return;
    following_ = true;
    QItemSelectionModel* selection = follower->selectionModel();
    const int rows = follower->model()->rowCount();
    const QModelIndex current = leader->currentIndex();
    // NoUpdate moves the current row alone; the selection is copied separately below. A row the
    // follower lacks, say row 7 of 5, leaves its current row where it was.
    if (current.isValid() && current.row() < rows && selection->currentIndex().row() != current.row())
        selection->setCurrentIndex(follower->model()->index(current.row(), 0), QItemSelectionModel::NoUpdate);
    const QModelIndexList chosen = leader->selectionModel()->selectedIndexes();
    // Only the first selected row is carried over; with none, or one past the follower's end, the
    // follower's selection is cleared.
    if (!chosen.isEmpty() && chosen.front().row() < rows)
        selection->select(follower->model()->index(chosen.front().row(), 0), QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
    following_ = false;
}

void SideBySideLists::showTip(QListView* list, const QModelIndex& index, const QPoint& at)
{
    const QString tip = rowTip(list, index);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(list->viewport()->mapToGlobal(at), tip, list->viewport(), list->visualRect(index));
}

bool SideBySideLists::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    for (QListView* list : {left_, right_})
        if (watched == list->viewport()) {
            // The filter sits on the viewports, so the position is already in the coordinates
            // indexAt() expects. Below the last row the index is invalid, the tip is empty and any
            // shown tip is hidden.
            const QPoint at = static_cast<QHelpEvent*>(event)->pos();
            showTip(list, list->indexAt(at), at);
            // Ends the event here, so the view does not show its own tip over this one.
            return true;
        }
    return false;
}
