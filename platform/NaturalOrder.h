#pragma once
// The order names are listed in: natural order ignoring ASCII case.

#include <string_view>

namespace kirabo {

// Natural order ignoring ASCII case: runs of digits compare by value
// (IMG2 before IMG10), however long they are. Names equal that way are
// ordered by their bytes, so the order is total.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace kirabo
