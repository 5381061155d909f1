#pragma once
// Handing the memory of a destroyed report back to the system.
//
// A restored document of a million elements is millions of small heap blocks. When they are
// freed, glibc keeps the pages and merges the free blocks lazily, inside whatever allocates
// next: a frame loop timed right after a report command would pay for the report. A command
// that may have destroyed a large document declares this before its reports, so that trimming
// the heap runs when they are gone and its cost lands in that command.
//
//   const ReleaseFreedMemoryOnExit release;
//   std::unique_ptr<AReport> report(factory.Create());

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Kova::DebugScriptCommands {

class ReleaseFreedMemoryOnExit {
public:
    ReleaseFreedMemoryOnExit() = default;
    ReleaseFreedMemoryOnExit(const ReleaseFreedMemoryOnExit&) = delete;
    ReleaseFreedMemoryOnExit& operator=(const ReleaseFreedMemoryOnExit&) = delete;
    ~ReleaseFreedMemoryOnExit()
    {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
};

} // namespace Kova::DebugScriptCommands
