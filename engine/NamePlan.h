#pragma once
// The new-name plan as plain functions over plain data: every file of the
// listed folder gets the prefix, a running number and an extension. Names are
// bytes (normally UTF-8); only ASCII letters change case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "NaturalOrder.h"  // naturalLess, the order of the before-list
#include "RenameOrder.h"   // RefusalReason

namespace kirabo {

enum class ExtensionMode { Keep, Upper, Lower, Replace };

// The number of leading zeros a running number is padded to: "0", "00", "000".
enum class DigitMode { Plain = 0, TwoDigits = 1, ThreeDigits = 2 };

// The order of the before-list, which is the order of numbering: the one
// the folder yields, by name, or by the date each photo was taken.
enum class ListingOrder { FileSystem, ByName, ByDateTaken };

// The option menu's choices, one value from the window's menu to the plan:
// a new option is a field here and a row of the window's option table.
struct NumberingOptions {
    ExtensionMode extensionMode = ExtensionMode::Keep;
    DigitMode digits = DigitMode::Plain;
    ListingOrder order = ListingOrder::ByName;
    // Files named alike up to their first "." (one shot: a RAW file, its
    // JPEG and their sidecars) share one number, and each keeps all of its
    // name from that "." on. A shot is two files or more: a file no other
    // shares that name with is numbered as without the option. Meant for a
    // list whose shots stand together (groupShots); the extension modes
    // change the last extension only.
    bool oneNumberPerShot = false;
};

// What the window hands the plan, in one value: the menu's choices and the
// fields, read.
struct PlanOptions : NumberingOptions {
    std::string prefix;
    std::uint16_t start = 0;
    std::string extension;  // replace mode only: the same for every file, leading "." included
};

// The part of a name that names its shot: up to its first ".". A name
// starting with "." names no shot (empty): it is a shot of its own.
std::string_view shotOf(std::string_view name);

// Per row, the first row of its shot: rows next to each other whose shot
// names agree (as the folder compares names with `ignoresCase`) share one.
std::vector<std::uint32_t> shotStarts(const std::vector<std::string>& names, bool ignoresCase);

// The order that puts each shot's files together, where the first of them
// stands, each shot's files in their order: the old positions, row by row.
std::vector<std::uint32_t> shotOrder(const std::vector<std::string>& names, bool ignoresCase);

// From the last "." to the end, the "." included; empty when there is none.
// A name such as ".profile" is all extension.
std::string_view extensionOf(std::string_view name);

// The decimal digits of `n`, padded with zeros to the digit mode's width;
// wider numbers keep all their digits.
std::string numberText(std::int32_t n, DigitMode digits);

// "999" when the start text reads as a number above 998, otherwise the text
// unchanged (text that does not read stays as it is).
std::string normalisedStartText(const std::string& text);

// The low 16 bits of the start text read as an integer (0 when it does not
// read): "-1" numbers from 65535.
std::uint16_t startNumber(std::string_view text);

// The extension field in replace mode: given a leading "." when it lacks one.
std::string replacementExtension(std::string_view text);

// One new name per name, in the same order. `ignoresCase` tells shots apart
// as the folder compares names (one number per shot only).
std::vector<std::string> planNames(const std::vector<std::string>& names, const PlanOptions& options,
                                   bool ignoresCase = false);

// Rows whose rename can never succeed, as the run would refuse them: a name
// (old or new) that is not a bare name, a target held by an entry of the
// folder that is not listed (hidden file, folder, device) or by a file that
// keeps its name, a target another row takes first, or a row waiting for one
// of those. With `ignoresCase` names are compared as such a folder does.
// A row keeping its name is never marked. Meant for the names planNames
// gives, which never share a target.
[[nodiscard]] std::vector<std::size_t> unchangeableRows(const std::vector<std::string>& before,
                                                        const std::vector<std::string>& after,
                                                        const std::unordered_set<std::string>& unlistedNames,
                                                        bool ignoresCase = false);

// The same rows, each with the reason it is refused.
struct MarkedRows {
    std::vector<std::size_t> rows;
    std::vector<RefusalReason> reasons;  // one per row
};
[[nodiscard]] MarkedRows markedRows(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                    const std::unordered_set<std::string>& unlistedNames, bool ignoresCase = false);

// markedRows for a plan of one number per shot: a shot one of whose rows
// cannot be renamed is marked whole, every row with the reason of the first
// refused one, and rows waiting for a name such a shot keeps are marked too.
[[nodiscard]] MarkedRows markedShots(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase);

// The after-list and the rows marked in it.
struct PlannedNames {
    std::vector<std::string> after;
    std::vector<std::size_t> marked;
    std::vector<RefusalReason> reasons;  // one per marked row
};

// The plan of `before` as the window shows it: the new names, and the rows
// that cannot be renamed marked. `ignoresCase`: the folder takes two
// spellings of a name for one entry.
PlannedNames planFor(const std::vector<std::string>& before, const PlanOptions& options,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase);

// The path label: at most 45 bytes of the folder, never cut inside a
// character, followed by "..." when cut; the hint is the whole folder only then.
struct PathCaption {
    std::string caption;
    std::string hint;
};
PathCaption pathCaption(std::string_view folder);

}  // namespace kirabo
