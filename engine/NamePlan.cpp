#include "NamePlan.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_map>

#include "AsciiText.h"
#include "CaseFold.h"
#include "IntegerReading.h"
#include "PlainName.h"
#include "RenameOrder.h"
#include "Utf8.h"

namespace kirabo {

namespace {

constexpr std::size_t captionLimit = 45;
constexpr std::int32_t highestStart = 998;

void changeCase(std::string& text, std::size_t from, ExtensionMode mode)
{
    for (std::size_t i = from; i < text.size(); ++i)
        text[i] = mode == ExtensionMode::Upper ? asciiUpper(text[i]) : asciiLower(text[i]);
}

void appendNumber(std::string& out, std::int32_t n, DigitMode digits)
{
    if (digits == DigitMode::TwoDigits && n < 10)
        out += '0';
    else if (digits == DigitMode::ThreeDigits && n < 10)
        out += "00";
    else if (digits == DigitMode::ThreeDigits && n < 100)
        out += '0';
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, result.ptr);
}

// The key a shot's files share: its name, folded where the folder ignores case.
std::string shotKey(std::string_view shot, bool ignoresCase)
{
    return ignoresCase ? foldedName(shot) : std::string(shot);
}

}  // namespace

std::string_view shotOf(std::string_view name)
{
    const std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::vector<std::uint32_t> shotStarts(const std::vector<std::string>& names, bool ignoresCase)
{
    std::vector<std::uint32_t> starts(names.size());
    std::string key, previousKey;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const std::string_view shot = shotOf(names[i]);
        if (ignoresCase)
            key = shotKey(shot, true);
        const bool same = i > 0 && !shot.empty() && (ignoresCase ? key == previousKey : shot == shotOf(names[i - 1]));
        starts[i] = same ? starts[i - 1] : i;
        if (ignoresCase)
            std::swap(key, previousKey);
    }
    return starts;
}

std::vector<std::uint32_t> shotOrder(const std::vector<std::string>& names, bool ignoresCase)
{
    // Each row goes where its shot's first row stands.
    std::unordered_map<std::string, std::uint32_t> firstOfShot;
    firstOfShot.reserve(names.size());
    std::vector<std::uint32_t> first(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const std::string_view shot = shotOf(names[i]);
        first[i] = shot.empty() ? i : firstOfShot.try_emplace(shotKey(shot, ignoresCase), i).first->second;
    }
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return first[a] < first[b]; });
    return order;
}

std::string_view extensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string numberText(std::int32_t n, DigitMode digits)
{
    std::string text;
    appendNumber(text, n, digits);
    return text;
}

std::string normalisedStartText(const std::string& text)
{
    const auto value = readInteger(text);
    return value && *value > highestStart ? std::string("999") : text;
}

std::uint16_t startNumber(std::string_view text) { return static_cast<std::uint16_t>(readInteger(text).value_or(0)); }

std::string replacementExtension(std::string_view text)
{
    if (!text.empty() && text.front() == '.')
        return std::string(text);
    std::string result(".");
    result += text;
    return result;
}

std::vector<std::string> planNames(const std::vector<std::string>& names, const PlanOptions& options, bool ignoresCase)
{
    const bool replacing = options.extensionMode == ExtensionMode::Replace;
    const bool perShot = options.oneNumberPerShot;
    const std::vector<std::uint32_t> starts = perShot ? shotStarts(names, ignoresCase) : std::vector<std::uint32_t>();
    std::vector<std::string> result;
    result.reserve(names.size());
    std::int32_t next = options.start;
    std::int32_t n = next;
    // Each name is put together in one buffer and then copied at its size,
    // so that a short name stays within its string and costs no block of
    // its own.
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        if (!perShot || starts[i] == i)
            n = next++;
        // One number per shot: the name keeps all it has after its shot's
        // name, and only its last extension is the extension. A file alone
        // under its shot's name is no shot: "Screenshot at 08.00.00.png"
        // keeps only ".png", as it would without the option.
        const bool inShot = perShot && (starts[i] != i || (i + 1 < names.size() && starts[i + 1] == i));
        const std::string_view kept = inShot ? name.substr(shotOf(name).size()) : std::string_view();
        const std::string_view last = inShot ? extensionOf(kept) : extensionOf(name);
        const std::string_view extension = replacing ? std::string_view(options.extension) : last;
        out.assign(options.prefix);
        appendNumber(out, n, options.digits);
        if (inShot)
            out += kept.substr(0, kept.size() - last.size());
        const std::size_t extensionStart = out.size();
        out += extension;
        if (options.extensionMode == ExtensionMode::Upper || options.extensionMode == ExtensionMode::Lower)
            changeCase(out, extensionStart, options.extensionMode);
        result.emplace_back(out);
    }
    return result;
}

MarkedRows markedShots(const std::vector<std::string>& before, const std::vector<std::string>& after,
                       const std::unordered_set<std::string>& unlistedNames, bool ignoresCase)
{
    if (after.size() != before.size())
        return {};
    const std::vector<std::uint32_t> starts = shotStarts(before, ignoresCase);
    // A shot that cannot go whole keeps every name it has; the rows waiting
    // for those names then cannot go either, nor their shots: until no more
    // shots are held back.
    std::vector<std::string> kept = after;
    std::vector<char> held(before.size(), 0);  // per shot's first row
    std::vector<RefusalReason> reason(before.size(), RefusalReason::WaitsOnRefused);
    for (bool more = true; more;) {
        more = false;
        const RenamePlan plan = planRenames(before, kept, unlistedNames, ignoresCase);
        for (std::size_t k = 0; k < plan.refusedRows.size(); ++k) {
            const std::uint32_t first = starts[plan.refusedRows[k]];
            if (held[first])
                continue;
            held[first] = 1;
            reason[first] = plan.refusalReasons[k];
            more = true;
            for (std::size_t r = first; r < before.size() && starts[r] == first; ++r)
                kept[r] = before[r];
        }
    }
    MarkedRows marked;
    for (std::size_t r = 0; r < before.size(); ++r)
        if (held[starts[r]] && after[r] != before[r]) {
            marked.rows.push_back(r);
            marked.reasons.push_back(reason[starts[r]]);
        }
    return marked;
}

MarkedRows markedRows(const std::vector<std::string>& before, const std::vector<std::string>& after,
                      const std::unordered_set<std::string>& unlistedNames, bool ignoresCase)
{
    if (after.size() != before.size())
        return {};
    // Planned names never share a number, so on a folder that respects case
    // nothing else can refuse a row: only when one of these checks does is
    // the whole order worked out, to find the rows waiting for it. Listing
    // and planning run on every change of an option, the order only here.
    if (!ignoresCase) {
        bool anyRefused = false;
        for (std::size_t i = 0; i < after.size() && !anyRefused; ++i)
            anyRefused = after[i] != before[i]
                         && (!isPlainName(after[i]) || !isPlainName(before[i])
                             || (!unlistedNames.empty() && unlistedNames.contains(after[i])));
        if (!anyRefused)
            return {};
    }
    RenamePlan plan = planRenames(before, after, unlistedNames, ignoresCase);
    return {std::move(plan.refusedRows), std::move(plan.refusalReasons)};
}

std::vector<std::size_t> unchangeableRows(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                          const std::unordered_set<std::string>& unlistedNames, bool ignoresCase)
{
    return markedRows(before, after, unlistedNames, ignoresCase).rows;
}

PathCaption pathCaption(std::string_view folder)
{
    if (folder.size() <= captionLimit)
        return {std::string(folder), std::string()};
    std::string caption(cutUtf8(folder, captionLimit));
    caption += "...";
    return {std::move(caption), std::string(folder)};
}

PlannedNames planFor(const std::vector<std::string>& before, const PlanOptions& options,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase)
{
    PlannedNames plan;
    plan.after = planNames(before, options, ignoresCase);
    MarkedRows marked = options.oneNumberPerShot ? markedShots(before, plan.after, unlistedNames, ignoresCase)
                                                 : markedRows(before, plan.after, unlistedNames, ignoresCase);
    plan.marked = std::move(marked.rows);
    plan.reasons = std::move(marked.reasons);
    return plan;
}

}  // namespace kirabo
