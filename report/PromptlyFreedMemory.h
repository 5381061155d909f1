#pragma once
// Memory of a large, short-lived document handed back as it is freed.
//
// A document of a million elements is millions of small heap blocks. glibc keeps freed small
// blocks in its fast bins, unmerged, and merges them lazily inside whatever allocates next: a
// frame loop timed right after a report command would pay for the report, and a malloc_trim
// that merges them at once costs seconds. With fast bins off, each block is merged with its
// neighbours when it is freed, so destroying the document costs about what it always did and
// leaves nothing behind to merge. Fast bins are off only while this object lives, and only
// around the destruction: off while the document is built they make building it about 40%
// slower, and off for the whole process they make other work (a scene load) much slower.
//
//   view->FillReport(report.get());
//   text = report->ToText();
//   const PromptlyFreedMemory promptly;
//   report.reset();

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>

namespace Kova::DebugScriptCommands {

class PromptlyFreedMemory {
public:
    PromptlyFreedMemory()
    {
#if defined(__GLIBC__)
        mallopt(M_MXFAST, 0);
#endif
    }
    PromptlyFreedMemory(const PromptlyFreedMemory&) = delete;
    PromptlyFreedMemory& operator=(const PromptlyFreedMemory&) = delete;
    ~PromptlyFreedMemory()
    {
#if defined(__GLIBC__)
        // glibc's default; it offers no way to read the setting, and nothing here sets another.
        mallopt(M_MXFAST, static_cast<int>(64 * sizeof(std::size_t) / 4));
#endif
    }
};

} // namespace Kova::DebugScriptCommands
