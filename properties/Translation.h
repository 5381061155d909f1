#pragma once
// The exception translation at the framework boundary: inside Translated(f), a std::exception
// leaves as a std::runtime_error carrying the first kMaxTranslatedTextBytes bytes of its what();
// a HOLError pointer leaves as the same pointer; anything else passes through untouched.
//
// Header-only, like every header of this folder: a plug-in built against the installed package
// (KovaScript::PluginKit) compiles it into itself.

#include "ZELCommandsInfra/HOLError.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

constexpr std::size_t kMaxTranslatedTextBytes = 2010;

[[noreturn]] inline void ThrowTranslated(const std::exception& caught)
{
    std::string text = caught.what();
    if (text.size() > kMaxTranslatedTextBytes)
        text.resize(kMaxTranslatedTextBytes);
    throw std::runtime_error(text);
}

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
