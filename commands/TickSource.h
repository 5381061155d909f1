#pragma once
// The millisecond tick the rendering-speed test reads: elapsed time from a steady clock, in
// whole milliseconds. Tests may put a tick source of their own in its place.

#include <cstdint>

namespace Kova::DebugScriptCommands {

using TickSource = std::int64_t (*)();

// Milliseconds of a steady clock since an arbitrary start.
std::int64_t SteadyMilliseconds();

// The tick source in use; SteadyMilliseconds unless a test replaced it.
TickSource CurrentTickSource();
// Replaces the tick source; null restores SteadyMilliseconds. For tests.
void SetTickSource(TickSource source);

} // namespace Kova::DebugScriptCommands
