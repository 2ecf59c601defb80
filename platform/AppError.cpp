/*
 * Words an error from its identifier and subject, and fills a message pattern's placeholder.
 */
#include "AppError.h"

#include <utility>

namespace kirabo {

namespace {

// For logs and debuggers only; the user sees the window's wording.
std::string describe(ErrorId id, const std::string& subject)
{
    return "error " + std::to_string(static_cast<int>(id)) + (subject.empty() ? "" : ": " + subject);
}

}  // namespace

// The base is built first, so describe reads the subject before it is moved away.
AppError::AppError(ErrorId id, std::string subject, int systemError)
    : std::runtime_error(describe(id, subject)), id_(id), subject_(std::move(subject)), systemError_(systemError)
{}

std::string formatMessage(const std::string& pattern, const std::string& argument)
{
    const auto at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    std::string message = pattern;
    // Replaced once only: a "%s" within the argument stays as it is.
    message.replace(at, 2, argument);
    return message;
}

}  // namespace kirabo
