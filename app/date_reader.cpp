// kirabo-date-reader: the helper the program starts to read the dates files
// record, so that no file's metadata is parsed in the program itself (see
// engine/DateReaderProcess.h). Not meant to be started by hand.

#include "DateReaderService.h"
#include "DateTaken.h"

int main(int argc, char** argv) { return kirabo::serveDateRequests(argc, argv, kirabo::dateTaken); }
