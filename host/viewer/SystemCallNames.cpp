#include "LoaderProcess.h"

namespace KovaViewer {

namespace {

struct SystemCall {
    long number;
    const char* name;
};

// {number, "name"} rows, generated from <sys/syscall.h> when the build is configured.
constexpr SystemCall kSystemCalls[] = {
#include "SystemCallTable.inc"
};

} // namespace

const char* SystemCallName(long number)
{
    for (const SystemCall& call : kSystemCalls) {
        if (call.number == number)
            return call.name;
    }
    return nullptr;
}

} // namespace KovaViewer
