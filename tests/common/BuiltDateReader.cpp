// Linked into the test and benchmark programs that order folders by date:
// they start the date reader's helper as built, since none is installed
// beside them.

#include "DateReaderProcess.h"

namespace {

const bool useBuiltDateReader = [] {
    kirabo::setDateReaderProgram(KIRABO_DATE_READER);
    return true;
}();

}  // namespace
