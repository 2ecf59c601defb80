#pragma once
// A small up/down control bound to an edit field: its arrows step the whole
// number in the field within a range, without wrapping around.

#include <QWidget>

class QLineEdit;

class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent);

    // Takes the field's number as the position when it reads as one, moves
    // by `steps` within the range and writes the position back to the field.
    void stepBy(int steps);

private:
    QLineEdit* buddy_;
    int minimum_;
    int maximum_;
    int position_;
};
