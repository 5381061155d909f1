#include "OutputLimit.h"

namespace KovaScript {

void OutputLimit::ScriptBegins(int script, const QString& name, int attempt)
{
    m_printed[script] = Printed{};
    Next().ScriptBegins(script, name, attempt);
}

bool OutputLimit::Fits(int script, std::size_t size)
{
    Printed& printed = m_printed[script];
    const long long bytes = static_cast<long long>(size);
    if (!printed.noted && printed.dropped == 0 && printed.kept + bytes <= m_bytes) {
        printed.kept += bytes;
        return true;
    }
    printed.dropped += bytes;
    return false;
}

void OutputLimit::Output(int script, const std::string& text)
{
    if (Fits(script, text.size()))
        Next().Output(script, text);
}

void OutputLimit::ErrorLine(int script, const std::string& line)
{
    if (Fits(script, line.size() + 1))
        Next().ErrorLine(script, line);
}

// Said where the dropping shows: before the result of the test that printed it, or the end of the
// script. What the script prints after that is counted in the script's closing note.
void OutputLimit::NoteDropped(int script)
{
    Printed& printed = m_printed[script];
    if (printed.dropped == 0)
        return;
    const std::string count = std::to_string(printed.dropped);
    Next().Output(script, printed.noted ? "kova-script: dropped " + count + " more bytes of output\n"
                                        : "kova-script: dropped " + count + " bytes of output beyond the first " +
                                              std::to_string(m_bytes) + " of this script\n");
    printed.noted = true;
    printed.dropped = 0;
}

void OutputLimit::TestEnds(int script, const TestEnd& end)
{
    NoteDropped(script);
    Next().TestEnds(script, end);
}

void OutputLimit::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    NoteDropped(script);
    m_printed.erase(script);
    Next().ScriptEnds(script, result, counts);
}

} // namespace KovaScript
