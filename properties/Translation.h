#pragma once
// The exception translation at the framework boundary: inside Translated(f), a std::exception
// leaves as a std::runtime_error carrying the first kMaxTranslatedTextBytes bytes of its what();
// a HOLError pointer leaves as the same pointer; anything else passes through untouched.

#include "ZELCommandsInfra/HOLError.h"

#include <cstddef>
#include <exception>

namespace Kova::DebugScriptCommands {

constexpr std::size_t kMaxTranslatedTextBytes = 2010;

[[noreturn]] void ThrowTranslated(const std::exception& caught);

template <typename Function>
auto Translated(Function&& function) -> decltype(function())
{
    try {
        return function();
    } catch (HOLError*) {
        throw;
    } catch (const std::exception& caught) {
        ThrowTranslated(caught);
    }
}

} // namespace Kova::DebugScriptCommands
