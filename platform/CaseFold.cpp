/*
 * Makes the key by which names are compared without regard to case. Valid UTF-8 beyond ASCII goes
 * through ICU's full folding with one shared case map. Plain ASCII, invalid or huge names, and
 * names ICU fails on, get their ASCII letters lowered instead, so these still have a key.
 */
#include "CaseFold.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include "AsciiText.h"

namespace kirabo {
namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* caseMap()
{
    // Opened on the first call and then kept; a failed open leaves null for good.
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    }();
    return map.get();
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

}  // namespace

std::string foldedName(std::string_view name)
{
    // Most names are ASCII, and a folder of thousands is folded on every plan.
    if (isAscii(name) || !isValidUtf8(name) || name.size() > INT32_MAX / 4)
        return asciiLowered(name);
    UCaseMap* map = caseMap();
    if (map == nullptr)
        return asciiLowered(name);
    std::string result(name.size() + 8, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucasemap_utf8FoldCase(map, result.data(), static_cast<int32_t>(result.size()),
                                                     name.data(), static_cast<int32_t>(name.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU reports the length needed, so the next pass fits: five U+0390 take 10 bytes,
            // overflow the 18 given and fold to 30.
            result.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // An exactly full buffer gives only a missing-terminator warning, which does not count as
        // failure.
        if (U_FAILURE(status))
            return asciiLowered(name);
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
}

}  // namespace kirabo
