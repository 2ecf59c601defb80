#include "AppError.h"

namespace kirabo {

std::string formatMessage(const std::string& pattern, const std::string& argument)
{
    const auto at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    std::string message = pattern;
    message.replace(at, 2, argument);
    return message;
}

} // namespace kirabo
