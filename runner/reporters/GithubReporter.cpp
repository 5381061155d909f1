/*
 * Turns the results of each script that counts into workflow command lines, written together as
 * the script ends, and closes with the totals. GithubAnnotations picks the tests worth a line, and
 * Annotation puts the line together. Text passes through the escaping functions there, so callers
 * hand over raw text.
 */
#include "GithubReporter.h"

#include "Output.h"
#include "TerminalReporter.h"

#include <QRegularExpression>

namespace KovaScript {
namespace {

QString EscapedData(const QString& text)
{
    QString escaped = text;
    // The percent sign goes first: replaced last, it would turn the %0A of a line feed into %250A.
    escaped.replace('%', QStringLiteral("%25"));
    escaped.replace('\r', QStringLiteral("%0D"));
    escaped.replace('\n', QStringLiteral("%0A"));
    return escaped;
}

QString EscapedProperty(const QString& text)
{
    QString escaped = EscapedData(text);
    escaped.replace(':', QStringLiteral("%3A"));
    escaped.replace(',', QStringLiteral("%2C"));
    return escaped;
}

// The line of a script's error outside its tests, which its message ends with.
int LineOf(const QString& script, const QString& message)
{
    static const QRegularExpression where(QStringLiteral(":([0-9]+)\\)$"));
    const QRegularExpressionMatch match = where.match(message);
    // The text before the match must end with this script's name, so a position in another file
    // gives 0. For b.js, "x is not defined (b.js:3)" matches ":3)" after " (b.js" and gives 3.
    if (!match.hasMatch() || !message.left(match.capturedStart()).endsWith(" (" + script))
        return 0;
    return match.captured(1).toInt();
}

QString Annotation(const QString& kind, const QString& script, int line, const QString& title, const QString& message)
{
    QStringList properties;
    if (NamesAFile(script))
        properties << "file=" + EscapedProperty(script);
    if (line > 0)
        properties << QStringLiteral("line=%1").arg(line);
    properties << "title=" + EscapedProperty(title);
    return "::" + kind + ' ' + properties.join(',') + "::" + EscapedData(message) + '\n';
}

} // namespace

QString GithubAnnotations(const ScriptResult& result)
{
    QString annotations;
    for (const TestResult& test : result.tests) {
        const QString title = TestLabel(result.name, test.name);
        if (test.skipped)
            continue;
        if (!test.passed) {
            const QString message = WithoutTrailingLineFeeds(test.message);
            // A line recorded with the test wins. The message is searched only for the script's
            // own entry, and 0 leaves the property out.
            const int line = test.line > 0 ? test.line : IsScriptsOwnTest(result.name, test.name) ? LineOf(result.name, message) : 0;
            annotations += Annotation(QStringLiteral("error"), result.name, line, title, message);
        } else if (!test.earlierFailures.empty()) {
            // The warning quotes the latest of the earlier failures, and their number is the retry
            // that passed.
            annotations += Annotation(QStringLiteral("warning"), result.name, 0, title,
                                      QStringLiteral("passed on retry %1; it failed before: %2")
                                          .arg(test.earlierFailures.size())
                                          .arg(WithoutTrailingLineFeeds(test.earlierFailures.back().message)));
        }
    }
    return annotations;
}

void GithubReporter::ScriptEnds(int, const ScriptResult& result, bool counts)
{
    if (!counts)
        return;
    const QString annotations = GithubAnnotations(result);
    if (!annotations.isEmpty())
        m_out.Write(annotations);
}

void GithubReporter::RunEnds()
{
    m_out.Write(ClosingLines(m_totals));
    m_out.Finish();
}

} // namespace KovaScript
