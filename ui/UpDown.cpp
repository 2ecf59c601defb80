#include "UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "IntegerReading.h"

namespace {

QToolButton* arrowButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum), position_(minimum)
{
    setFocusPolicy(Qt::NoFocus);
    auto* up = arrowButton(Qt::UpArrow, this);
    auto* down = arrowButton(Qt::DownArrow, this);
    up->setObjectName(QStringLiteral("UpButton"));
    down->setObjectName(QStringLiteral("DownButton"));
    // Arrows alone say nothing to a screen reader.
    up->setAccessibleName(QStringLiteral("1 増やす"));
    down->setAccessibleName(QStringLiteral("1 減らす"));
    // The control is 15 x 20: each arrow takes one half.
    up->setGeometry(0, 0, 15, 10);
    down->setGeometry(0, 10, 15, 10);
    connect(up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::stepBy(int steps)
{
    // A field that does not read as a number keeps the last position.
    if (const auto value = kirabo::readInteger(buddy_->text().toStdString()))
        position_ = std::clamp(*value, minimum_, maximum_);
    position_ = std::clamp(position_ + steps, minimum_, maximum_);
    buddy_->setText(QString::number(position_));
}
