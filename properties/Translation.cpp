/*
 * Throws a std::runtime_error with the caught exception's text, cut by bytes: a 3000-byte message
 * keeps its first 2010.
 */
#include "properties/Translation.h"

#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

void ThrowTranslated(const std::exception& caught)
{
    std::string text = caught.what();
    if (text.size() > kMaxTranslatedTextBytes)
        text.resize(kMaxTranslatedTextBytes);
    throw std::runtime_error(text);
}

} // namespace Kova::DebugScriptCommands
