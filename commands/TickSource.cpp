/*
 * Holds one replaceable function pointer for reading the time, shared by the getter and the setter
 * through Installed.
 */
#include "commands/TickSource.h"

#include <chrono>

namespace Kova::DebugScriptCommands {

namespace {

TickSource& Installed()
{
    static TickSource source = &SteadyMilliseconds;
    // Returned by reference so that SetTickSource can assign through it.
    return source;
}

} // namespace

std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TickSource CurrentTickSource()
{
    return Installed();
}

void SetTickSource(TickSource source)
{
    Installed() = source != nullptr ? source : &SteadyMilliseconds;
}

} // namespace Kova::DebugScriptCommands
