#pragma once
// The program's one error type: it carries the message the user sees in the
// error box, already worded and naming the path, section or ident involved.

#include <stdexcept>
#include <string>

namespace kirabo {

class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

// Puts `argument` in place of the first "%s" of `pattern`.
std::string formatMessage(const std::string& pattern, const std::string& argument);

} // namespace kirabo
