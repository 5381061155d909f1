#include "MessageSink.h"

#include "TextEncoding.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <cstdio>
#include <utility>

namespace ZELCommandsInfraDetail {

namespace {

void WriteToStandardOutput(const std::wstring& text)
{
    const std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // A script's output interleaves with the host's own; flushing keeps them in order.
    std::fflush(stdout);
}

MessageSink& CurrentSink()
{
    static MessageSink sink;
    return sink;
}

} // namespace

void DeliverMessage(const std::wstring& text)
{
    // A copy, so that a sink which replaces itself while it runs is not destroyed under its feet.
    const MessageSink sink = CurrentSink();
    if (sink)
        sink(text);
    else
        WriteToStandardOutput(text);
}

} // namespace ZELCommandsInfraDetail

void SetMessageSink(MessageSink sink)
{
    ZELCommandsInfraDetail::CurrentSink() = std::move(sink);
}
