#pragma once
// The one font of all the program's windows: the first installed of the
// Japanese proportional gothic faces, at 12 pixels.

#include <QFont>

QFont appFont();
