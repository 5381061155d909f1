/*
 * Builds the std::logic_error messages for a property or return value registered through the
 * function pair of the wrong kind.
 */
#include "properties/Registration.h"

namespace Kova::DebugScriptCommands {

namespace {

// The leading parenthesis closes the one the callers open before the command's name, as in "strong
// command (HighlightEntity) as a primitive type."
const char* KindEnding(bool declaredPrimitive)
{
    return declaredPrimitive ? ") as a primitive type." : ") as a non-primitive type.";
}

} // namespace

void ThrowWrongPropertyKind(const CommandBase* command, const std::string& propertyName, bool declaredPrimitive)
{
    throw std::logic_error("You have incorrectly defined a property (" + propertyName + ") of strong command (" +
                           command->GetName() + KindEnding(declaredPrimitive));
}

void ThrowWrongReturnValueKind(const CommandBase* command, bool declaredPrimitive)
{
    throw std::logic_error(std::string("You have incorrectly defined the return property") +
                           " of strong command (" + command->GetName() + KindEnding(declaredPrimitive));
}

} // namespace Kova::DebugScriptCommands
