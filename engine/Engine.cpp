#include "Engine.h"

#include <utility>

namespace kirabo {

Engine::Engine(FormState& form, std::string journalPath)
    : form_(form), journalPath_(std::move(journalPath))
{
}

} // namespace kirabo
