#include "NamePlan.h"

#include <charconv>

#include "AsciiText.h"
#include "EngineWork.h"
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

} // namespace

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

std::uint16_t startNumber(std::string_view text)
{
    return static_cast<std::uint16_t>(readInteger(text).value_or(0));
}

std::string replacementExtension(std::string_view text)
{
    if (!text.empty() && text.front() == '.')
        return std::string(text);
    std::string result(".");
    result += text;
    return result;
}

std::vector<std::string> planNames(const std::vector<std::string>& names, const PlanOptions& options)
{
    const bool replacing = options.extensionMode == ExtensionMode::Replace;
    std::vector<std::string> result;
    result.reserve(names.size());
    std::int32_t n = options.start;
    // Each name is put together in one buffer and then copied at its size,
    // so that a short name stays within its string and costs no block of
    // its own.
    std::string out;
    for (const std::string& name : names) {
        const std::string_view extension = replacing ? std::string_view(options.extension) : extensionOf(name);
        out.assign(options.prefix);
        appendNumber(out, n++, options.digits);
        const std::size_t extensionStart = out.size();
        out += extension;
        if (options.extensionMode == ExtensionMode::Upper || options.extensionMode == ExtensionMode::Lower)
            changeCase(out, extensionStart, options.extensionMode);
        result.emplace_back(out);
    }
    return result;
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

std::vector<std::size_t> unchangeableRows(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after,
                                          const std::unordered_set<std::string>& unlistedNames,
                                          bool ignoresCase)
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
    plan.after = planNames(before, options);
    MarkedRows marked = markedRows(before, plan.after, unlistedNames, ignoresCase);
    plan.marked = std::move(marked.rows);
    plan.reasons = std::move(marked.reasons);
    return plan;
}

} // namespace kirabo
