/*
 * Streams results as TAP while scripts end: the version line first, a block of test points for
 * each counted script, and the plan at the end. The running count m_tests ties these together,
 * giving each block its first number and the plan its total. Text from scripts passes through
 * Description or YamlQuoted, since a stray line feed or `#` would change how a TAP reader parses
 * the stream.
 */
#include "TapReporter.h"

#include "Output.h"

namespace KovaScript {
namespace {

// A description is one line, and an unescaped `#` would start a directive.
QString Description(const QString& text)
{
    // Each line break character becomes its own space, so CR LF leaves two.
    QString description;
    for (const QChar character : text) {
        if (character == '\n' || character == '\r')
            description += ' ';
        else if (character == '#' || character == '\\')
            description += QStringLiteral("\\") + character;
        else
            description += character;
    }
    return description;
}

QString OneLineOf(const QString& text)
{
    return Description(OneLine(text));
}

} // namespace

QString YamlQuoted(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar character : text) {
        // Control characters without a short form become two-digit hex escapes, as 27 becomes
        // \x1b; units from 0x80 up stay as they are.
        const ushort code = character.unicode();
        if (character == '"' || character == '\\')
            quoted += QStringLiteral("\\") + character;
        else if (code == '\n')
            quoted += QStringLiteral("\\n");
        else if (code == '\t')
            quoted += QStringLiteral("\\t");
        else if (code == '\r')
            quoted += QStringLiteral("\\r");
        else if (code < 0x20 || code == 0x7F)
            quoted += QStringLiteral("\\x%1").arg(code, 2, 16, QChar('0'));
        else
            quoted += character;
    }
    return quoted + '"';
}

QString TapTestPoints(const ScriptResult& result, int first)
{
    QString points;
    int number = first;
    for (const TestResult& test : result.tests) {
        const QString description = Description(TestLabel(result.name, test.name));
        if (test.skipped) {
            // The two texts are filled in by one arg call, so a "%3" inside the description is not
            // taken for the place of the message.
            points += QStringLiteral("ok %1 - %2 # SKIP %3\n").arg(number).arg(description, OneLineOf(test.message));
        } else if (!test.passed) {
            points += QStringLiteral("not ok %1 - %2\n").arg(number).arg(description);
            points += "  ---\n  message: " + YamlQuoted(WithoutTrailingLineFeeds(test.message)) + "\n";
            points += "  type: " + YamlQuoted(test.errorType.isEmpty() ? QStringLiteral("failure") : test.errorType) +
                      "\n  ...\n";
        } else {
            points += QStringLiteral("ok %1 - %2\n").arg(number).arg(description);
            if (!test.earlierFailures.empty()) {
                points += QStringLiteral("  ---\n  retries: %1\n  earlierFailures:\n").arg(test.earlierFailures.size());
                for (const EarlierFailure& failure : test.earlierFailures)
                    points += "    - message: " + YamlQuoted(WithoutTrailingLineFeeds(failure.message)) +
                              "\n      type: " + YamlQuoted(failure.type) + "\n";
                points += "  ...\n";
            }
        }
        ++number;
    }
    return points;
}

void TapReporter::RunBegins(const RunBegin&)
{
    m_out.Write(std::string("TAP version 13\n"));
}

void TapReporter::ScriptEnds(int, const ScriptResult& result, bool counts)
{
    // An attempt that does not count takes no numbers, so the numbering has no gaps after a retry.
    if (!counts || result.tests.empty())
        return;
    m_out.Write(TapTestPoints(result, m_tests + 1));
    // With three points already written, a script of two tests gets 4 and 5, and the count becomes
    // 5.
    m_tests += static_cast<int>(result.tests.size());
}

void TapReporter::RunStopped(const QString& summary)
{
    // Folded to one line, as a second line would fall outside the TAP comment.
    m_out.Write("# " + Description(summary) + "\n");
}

void TapReporter::RunEnds()
{
    // The total is known only now; a run without tests ends with 1..0.
    m_out.Write(QStringLiteral("1..%1\n").arg(m_tests));
    m_out.Finish();
}

} // namespace KovaScript
