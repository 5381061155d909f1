/*
 * Writes text to the standard streams, flushing each time so that nothing waits in a buffer.
 */
#include "Output.h"

#include <QString>

#include <cstdio>

namespace KovaScript {

void WriteOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteOut(const QString& text)
{
    WriteOut(text.toStdString());
}

void WriteErrorLine(const QString& text)
{
    // Keeps earlier output ahead of the error when both streams share a terminal.
    std::fflush(stdout);
    const std::string line = text.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace KovaScript
