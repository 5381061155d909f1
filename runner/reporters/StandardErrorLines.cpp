/*
 * Sends the scripts' error lines, the run's problems and interrupts through one function, keeping
 * no state.
 */
#include "StandardErrorLines.h"

#include "Output.h"

#include <cstring>

namespace KovaScript {

void StandardErrorLines::ErrorLine(int, const std::string& line)
{
    WriteErrorLine(QString::fromStdString(line));
}

void StandardErrorLines::Problem(const QString& line)
{
    WriteErrorLine(line);
}

void StandardErrorLines::RunInterrupted(int signal)
{
    // Gives the name without its SIG prefix, such as INT, or null for an unknown signal.
    const char* name = sigabbrev_np(signal);
    WriteErrorLine(QStringLiteral("kova-script: interrupted by SIG%1").arg(QString::fromLatin1(name ? name : "?")));
}

} // namespace KovaScript
