/*
 * Writes the results of a run as one JUnit XML document, streamed straight to the file. A first
 * pass over the scripts adds up the totals, because they are attributes of the root element and
 * must be out before its children; a second pass writes the suites and their cases. Names and
 * messages go through XmlSafe, since the writer escapes markup but cannot make a forbidden
 * character legal.
 */
#include "JUnitReport.h"

#include <QFile>
#include <QXmlStreamWriter>

namespace KovaScript {
namespace {

// XML 1.0 cannot hold most control characters, not even escaped; a failure text may carry
// anything a command or script put in it.
QString XmlSafe(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar unit = text[index];
        // A proper surrogate pair stands for one character above U+FFFF and is kept whole: U+1F600
        // arrives as D83D DE00. A lone half falls through to the range test, which excludes D800
        // to DFFF.
        if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            safe += unit;
            safe += text[++index];
            continue;
        }
        const ushort code = unit.unicode();
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD);
        // Each refused unit becomes one U+FFFD, so the text keeps its length: an escape character
        // followed by "[31m" comes out as U+FFFD and "[31m".
        safe += allowed ? unit : QChar(0xFFFD);
    }
    return safe;
}

// Fixed notation with three decimals, so small times never turn into exponents: 0.0004 gives
// "0.000" and 1.5 gives "1.500".
QString Seconds(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

} // namespace

bool WriteJUnitReport(const QString& path, const std::vector<ScriptResult>& scripts, QString& error)
{
    QFile file(path);
    // Truncating drops an earlier report at once, so a write that fails later does not bring it
    // back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    int tests = 0;
    int failures = 0;
    double seconds = 0;
    for (const ScriptResult& script : scripts) {
        // Sums the times of the scripts, not of the tests: the test that stands for a whole script
        // carries that script's time and would count twice beside the others.
        seconds += script.seconds;
        for (const TestResult& test : script.tests) {
            ++tests;
            failures += test.passed ? 0 : 1;
        }
    }

    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    // Must come before the start of the document, whose XML declaration names the encoding.
    xml.setCodec("UTF-8");
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("kova-script"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    // TestResult knows only passed or not, so everything that did not pass is counted under
    // failures.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("time"), Seconds(seconds));
    for (const ScriptResult& script : scripts) {
        int scriptFailures = 0;
        for (const TestResult& test : script.tests)
            scriptFailures += test.passed ? 0 : 1;
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), XmlSafe(script.name));
        xml.writeAttribute(QStringLiteral("tests"), QString::number(script.tests.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(scriptFailures));
        xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("time"), Seconds(script.seconds));
        for (const TestResult& test : script.tests) {
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("classname"), XmlSafe(script.name));
            xml.writeAttribute(QStringLiteral("name"), XmlSafe(test.name));
            xml.writeAttribute(QStringLiteral("time"), Seconds(test.seconds));
            if (!test.passed) {
                xml.writeStartElement(QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("message"), XmlSafe(test.message));
                xml.writeCharacters(XmlSafe(test.message));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The file buffers its writes, so a full disk may show only at the flush; without it such a
    // report would pass as written.
    if (xml.hasError() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace KovaScript
