/*
 * Builds the whole XML document in memory from the finished results, then writes it to its path in
 * one step. JUnitDocument first counts each script and the total, because a suite's attributes
 * come before its test cases, and then walks the scripts again to write them. Names and messages
 * go through XmlSafe, and times through Milliseconds and Seconds, so that the output stays well
 * formed and its sums agree. The file functions return false with a reason instead of throwing one
 * themselves.
 */
#include "JUnitReport.h"

#include "common/AtomicFile.h"

#include <QXmlStreamWriter>

#include <cmath>
#include <string>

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
        // A valid surrogate pair is one character above U+FFFF, which XML allows, so both halves
        // are kept and the index skips the second. A lone half falls through to the check below
        // and is replaced.
        if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            safe += unit;
            safe += text[++index];
            continue;
        }
        const ushort code = unit.unicode();
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD);
        // A replacement character takes the place of a forbidden one, so a reader can see that
        // something stood there. An escape character (0x1B) before "[31m" becomes U+FFFD, and
        // "[31m" stays.
        safe += allowed ? unit : QChar(0xFFFD);
    }
    return safe;
}

// Times are written in whole milliseconds, and a suite's time is the sum of its test cases' as
// written, so that the figures a reader adds up agree exactly.
long long Milliseconds(double seconds)
{
    // Zero, a negative time and NaN all give 0, since none of them is greater than 0.
    return seconds > 0 ? std::llround(seconds * 1000.0) : 0;
}

QString Seconds(long long milliseconds)
{
    // The remainder is padded to three digits: 1050 gives 1.050, where unpadded it would read
    // 1.50.
    return QStringLiteral("%1.%2").arg(milliseconds / 1000).arg(milliseconds % 1000, 3, 10, QChar('0'));
}

// The figures of one suite or of the whole document. Each test adds to tests and to at most one of
// failures, errors and skipped, so the passed ones are what remains.
struct Counts {
    int tests = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    long long milliseconds = 0;

    void Add(const TestResult& test)
    {
        ++tests;
        // Skipped is looked at first, in the same order as WriteTestCase, so that the counts match
        // the elements written.
        if (test.skipped)
            ++skipped;
        else if (!test.passed)
            ++(test.errorType.isEmpty() ? failures : errors);
        // Rounded per test before adding: two tests of 0.0014 seconds add up to 2 milliseconds, as
        // their own attributes do, not to 3.
        milliseconds += Milliseconds(test.seconds);
    }

    void Add(const Counts& other)
    {
        tests += other.tests;
        failures += other.failures;
        errors += other.errors;
        skipped += other.skipped;
        milliseconds += other.milliseconds;
    }

    // Must be called right after the start element, before any text or child, as the writer takes
    // attributes only there.
    void WriteAttributes(QXmlStreamWriter& xml) const
    {
        xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
        xml.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
        xml.writeAttribute(QStringLiteral("time"), Seconds(milliseconds));
    }
};

Counts CountsOf(const ScriptResult& script)
{
    Counts counts;
    for (const TestResult& test : script.tests)
        counts.Add(test);
    return counts;
}

// `where`, when known, follows the message in the element's text: "at FILE:LINE" and the lines
// of code around it.
void WriteMessageElement(QXmlStreamWriter& xml, const QString& element, const QString& message, const QString& type,
                         const QString& where = QString())
{
    xml.writeStartElement(element);
    xml.writeAttribute(QStringLiteral("message"), XmlSafe(message));
    if (!type.isEmpty())
        xml.writeAttribute(QStringLiteral("type"), XmlSafe(type));
    // The message appears again as text, where its line breaks stay readable. The position starts
    // on a line of its own, with a line feed added only if the message does not end in one.
    xml.writeCharacters(XmlSafe(where.isEmpty() ? message : message + (message.endsWith('\n') ? "" : "\n") + where));
    xml.writeEndElement();
}



void WriteTestCase(QXmlStreamWriter& xml, const ScriptResult& script, const TestResult& test)
{
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("classname"), XmlSafe(script.name));
    xml.writeAttribute(QStringLiteral("name"), XmlSafe(test.name));
    xml.writeAttribute(QStringLiteral("time"), Seconds(Milliseconds(test.seconds)));
    // A line means something only together with a file, so code that came from no file gets
    // neither attribute.
    const bool located = NamesAFile(script.name) && test.line > 0;
    if (NamesAFile(script.name))
        xml.writeAttribute(QStringLiteral("file"), XmlSafe(script.name));
    if (located)
        xml.writeAttribute(QStringLiteral("line"), QString::number(test.line));
    if (test.skipped) {
        xml.writeStartElement(QStringLiteral("skipped"));
        if (!test.message.isEmpty())
            xml.writeAttribute(QStringLiteral("message"), XmlSafe(test.message));
        xml.writeEndElement();
    } else if (!test.passed) {
        // A non-empty errorType is what tells a test that was cut short from one that failed, here
        // as in Counts::Add.
        const bool error = !test.errorType.isEmpty();
        const QString where = located ? QStringLiteral("at %1:%2\n%3%4")
                                            .arg(script.name)
                                            .arg(test.line)
                                            .arg(test.codeFrame)
                                            .arg(test.codeFrame.isEmpty() ? "" : "\n")
                                      : QString();
        WriteMessageElement(xml, error ? QStringLiteral("error") : QStringLiteral("failure"), test.message,
                            error ? test.errorType : QStringLiteral("failure"), where);
    } else {
        // A passed test without earlier failures gets no child element. Earlier failures are
        // written without a position.
        for (const EarlierFailure& failure : test.earlierFailures)
            WriteMessageElement(xml, QStringLiteral("flakyFailure"), failure.message, failure.type);
    }
    xml.writeEndElement();
}

} // namespace

QByteArray JUnitDocument(const std::vector<ScriptResult>& scripts)
{
    Counts total;
    // Runs parallel to scripts: the same index gives a suite its counts in the second walk.
    std::vector<Counts> perScript;
    for (const ScriptResult& script : scripts) {
        perScript.push_back(CountsOf(script));
        total.Add(perScript.back());
    }

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setCodec("UTF-8");
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("kova-script"));
    total.WriteAttributes(xml);
    for (std::size_t index = 0; index < scripts.size(); ++index) {
        const ScriptResult& script = scripts[index];
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), XmlSafe(script.name));
        perScript[index].WriteAttributes(xml);
        for (const TestResult& test : script.tests)
            WriteTestCase(xml, script, test);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

bool WriteJUnitReport(const QString& path, const std::vector<ScriptResult>& scripts, QString& error)
{
    const QByteArray bytes = JUnitDocument(scripts);
    std::string cause;
    if (Kova::WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), bytes.size()), &cause))
        return true;
    // The error is set on failure only; after success it keeps what the caller had in it.
    error = QString::fromStdString(cause);
    return false;
}

bool CanWriteJUnitReport(const QString& path, QString& error)
{
    std::string cause;
    if (Kova::CanWriteFile(path.toStdString(), &cause))
        return true;
    error = QString::fromStdString(cause);
    return false;
}

ScriptResult StartFailureResult(const QString& reason)
{
    TestResult test;
    test.name = QStringLiteral("start-up");
    test.message = reason;
    // The type makes this an error rather than a failure in the document and its counts.
    test.errorType = QStringLiteral("start-up");
    return {QStringLiteral("kova-script"), {test}, 0};
}

} // namespace KovaScript
