/*
 * Keeps the counts and the names of the running scripts, and rebuilds the whole line from them at
 * each start and end of a script. Drawing returns to the first column and clears the row before
 * writing, with no newline, so the next drawing lands on the same row. Once the run has ended or
 * been interrupted, m_over turns later calls of Draw into nothing.
 */
#include "ProgressLine.h"

#include "Output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace KovaScript {
namespace {

int TerminalWidth()
{
    // Asked again at each drawing, so a resized window is followed from the next event on.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// A variable set to an empty value counts as not set.
bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool OutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool OutputHasColour()
{
    // Tested first, so NO_COLOR wins when both variables are set.
    if (Set("NO_COLOR"))
        return false;
    return Set("FORCE_COLOR") || OutputIsTerminal();
}

void ProgressLine::RunBegins(const RunBegin& begin)
{
    m_total = begin.scripts;
}

void ProgressLine::ScriptBegins(int script, const QString& name, int)
{
    m_running[script] = name;
    Draw();
}

void ProgressLine::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    m_running.erase(script);
    // An attempt that does not count leaves the running names but not the counts: a script tried
    // twice, with the second try counting, adds one to m_done.
    if (counts) {
        ++m_done;
        if (!result.Passed())
            ++m_failed;
    }
    Draw();
}

void ProgressLine::RunInterrupted(int)
{
    Erase();
    m_over = true;
}

void ProgressLine::RunEnds()
{
    Erase();
    m_over = true;
}

QString ProgressLine::Text(int width) const
{
    QString text = QStringLiteral("[%1/%2]").arg(m_done).arg(m_total);
    if (m_failed > 0)
        text += QStringLiteral(" %1 failed").arg(m_failed);
    if (!m_running.empty()) {
        QStringList names;
        for (const auto& [index, name] : m_running)
            names << name;
        text += QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" running ") + names.join(QStringLiteral(", "));
    }
    // Control characters of a script's name never reach the terminal.
    for (QChar& character : text)
        if (character.unicode() < 0x20 || character.unicode() == 0x7F)
            character = QChar('?');
    // Leaves the last column free, so that the terminal does not wrap: at width 80 a text of 79
    // stays whole, and one of 80 or more becomes 78 characters and the ellipsis.
    if (width > 1 && text.size() >= width)
        text = text.left(width - 2) + QChar(0x2026);
    return text;
}

void ProgressLine::Erase()
{
    if (!m_shown)
        return;
    WriteOut(std::string("\r\x1b[2K"));
    m_shown = false;
}

void ProgressLine::Draw()
{
    if (m_over)
        return;
    WriteOut("\r\x1b[2K" + Text(TerminalWidth()).toStdString());
    m_shown = true;
}

} // namespace KovaScript
