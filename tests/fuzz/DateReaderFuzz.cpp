// libFuzzer target: any bytes through the date reader the date helper runs
// give a date or none: photos through exiv2 (HEIF and CR3 included), every
// video container it takes (QuickTime and MP4, AVI and the other RIFF forms,
// Matroska, ASF, MPEG transport and program streams) through libavformat.
// The seeds hold one of each.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DateTaken.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kirabo::DateTaken date = kirabo::recordedDate(data, size);
    if (date.source == kirabo::DateTaken::Modified || date.nanoseconds >= 1000000000u || date.subSecondDigits > 9)
        std::abort();
    (void)kirabo::dateTimeText(date);
    return 0;
}
