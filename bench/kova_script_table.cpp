// End to end through kova-script, on a scene of 1000 bodies x 1000 triangles (a report of
// 1,001,008 elements) and a part of one body of 1,000,000 triangles, both written by
// SceneGenerator.h into a scratch folder. Each row is timed inside kova-script's script (or as
// a whole kova-script run) and printed beside its floors, measured in this process in the same
// rounds; every figure is the median of the rounds, ours and the floors taking turns.
//
//   bench_kova_script_table [rounds]          (5 by default)
//   bench_kova_script_table --scenes FOLDER   only writes the two scenes into FOLDER
//
// Rows and floors:
//   GetSceneGraphReport(file)   the report's document saved into a QBuffer and written at once;
//                               the same bytes written with no DOM (checked with cmp against the
//                               command's file; target: at most 1.5x)
//   cleanup                     the share of each report command's time spent handing its memory
//                               back, measured in this process on the same report: destroying the
//                               streamed report, to the file and made in memory for the text
//                               (target: under 5%); for scale, destroying the document a declined
//                               report is made as, with fast bins off, and malloc_trim after it
//   CompareSceneGraphReport     two copies read in lockstep with QXmlStreamReader, and with
//                               libxml2's xmlTextReader; the command on a copy it must restore
//                               (a processing instruction at the top) is its own row
//   testRenderPerformance       right after each of those commands and after
//                               GetSceneGraphReport() returning the text, against its reading in a
//                               run that does nothing else first (target: within 3% after the
//                               report commands, 5% after the compares)
//   kova-script -e ''           against node -e 0 in the same loop (target: at most 0.4x)
//   Viewer.Open(part)           against Assimp's own ReadFile of the file (target: at most 1.6x)
//   peak memory                 of a script's process through GetSceneGraphReport(file), the
//                               compare of a file it must restore and GetSceneGraphReport(),
//                               against the default memory limit of a worker at -j 8 (target:
//                               below it)
//
// Exits 2 when a row misses its target, 1 when something fails.

#include "Coordinator.h"
#include "Measuring.h"
#include "SceneGenerator.h"
#include "common/ChildProcess.h"
#include "report/PromptlyFreedMemory.h"
#include "report/QtXmlReport.h"
#include "report/StreamingXmlReport.h"
#include "tests/support/QtSavedBytes.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#if defined(KOVA_BENCH_LIBXML2)
#include <libxml/xmlreader.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_kova_script_table: %s\n", what.c_str());
    std::exit(1);
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using KovaBench::Median;

// A JavaScript string literal of the path.
QString Literal(const QString& path)
{
    QString text = "\"";
    for (const QChar c : path) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

// Runs kova-script and reads the "name value" lines its script prints.
std::map<std::string, double> RunScript(const QStringList& arguments)
{
    QProcess process;
    process.start(KOVA_SCRIPT_PATH, QStringList{"--plugin", KOVA_PLUGIN_PATH} + arguments);
    if (!process.waitForFinished(30 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        Fail("kova-script " + arguments.join(' ').left(300).toStdString() + " failed (exit " +
             std::to_string(process.exitCode()) + (process.exitStatus() == QProcess::NormalExit ? "" : ", crashed") +
             "): " + QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).toStdString());
    std::map<std::string, double> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        bool number = false;
        if (fields.size() == 2) {
            const double value = fields[1].toDouble(&number);
            if (number)
                values[fields[0].toStdString()] = value;
        }
    }
    return values;
}

// One run of a program, output to /dev/null (see ProcessTiming.h for why not with QProcess: by
// then this process holds gigabytes of reports).
double WallSeconds(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> command{program.toStdString()};
    for (const QString& argument : arguments)
        command.push_back(argument.toStdString());
    const double milliseconds = KovaBench::RunMilliseconds(command);
    if (milliseconds < 0)
        Fail(program.toStdString() + " failed");
    return milliseconds / 1000;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("cannot read " + path.toStdString());
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Fail("cannot write " + path.toStdString());
}

// The floor of saving: the document written into memory and then to the file in one write.
void SaveThroughBuffer(const QDomDocument& document, const QString& path)
{
    WriteAll(path, Kova::DebugScriptCommands::Testing::SavedByQt(document));
}

// The report as a list of tags in UTF-8, as a view holds its scene before it writes anything.
struct Tag {
    int depth;
    bool end;
    bool empty;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

std::vector<Tag> ReadTags(const QByteArray& bytes, std::string& doctype)
{
    std::vector<Tag> tags;
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            doctype = reader.dtdName().toString().toStdString();
            break;
        case QXmlStreamReader::StartElement: {
            Tag tag{depth++, false, false, reader.qualifiedName().toString().toStdString(), {}};
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                tag.attributes.emplace_back(attribute.qualifiedName().toString().toStdString(),
                                            attribute.value().toString().toStdString());
            tags.push_back(std::move(tag));
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (!tags.back().end && tags.back().depth == depth)
                tags.back().empty = true;
            else
                tags.push_back(Tag{depth, true, false, reader.qualifiedName().toString().toStdString(), {}});
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        Fail("the saved report does not parse: " + reader.errorString().toStdString());
    return tags;
}

void AppendEscaped(std::string& text, const std::string& value)
{
    for (const char c : value) {
        switch (c) {
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '&': text += "&amp;"; break;
        case '"': text += "&quot;"; break;
        case '\n': text += "&#xa;"; break;
        case '\r': text += "&#xd;"; break;
        case '\t': text += "&#x9;"; break;
        default: text += c; break;
        }
    }
}

// The floor of saving with no DOM: the same XML text from the list of tags, then one write.
void SaveWithoutDocument(const std::string& doctype, const std::vector<Tag>& tags, const QString& path)
{
    std::string text = "<!DOCTYPE " + doctype + ">\n";
    for (const Tag& tag : tags) {
        text.append(static_cast<std::size_t>(tag.depth), ' ');
        if (tag.end) {
            text += "</" + tag.name + ">\n";
            continue;
        }
        text += '<';
        text += tag.name;
        for (const auto& [name, value] : tag.attributes) {
            text += ' ';
            text += name;
            text += "=\"";
            AppendEscaped(text, value);
            text += '"';
        }
        text += tag.empty ? "/>\n" : ">\n";
    }
    WriteAll(path, QByteArray::fromStdString(text));
}

// The floor of comparing: both files read in lockstep, each element's id, Type and Color read
// and compared.
std::size_t CompareWithStreamReaders(const QString& path1, const QString& path2)
{
    QFile file1(path1);
    QFile file2(path2);
    if (!file1.open(QIODevice::ReadOnly) || !file2.open(QIODevice::ReadOnly))
        Fail("cannot read the reports");
    QXmlStreamReader reader1(&file1);
    QXmlStreamReader reader2(&file2);
    std::size_t elements = 0;
    while (!reader1.atEnd() && !reader2.atEnd()) {
        const QXmlStreamReader::TokenType token1 = reader1.readNext();
        const QXmlStreamReader::TokenType token2 = reader2.readNext();
        if (token1 != token2)
            Fail("the copies differ");
        if (token1 != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes1 = reader1.attributes();
        const QXmlStreamAttributes attributes2 = reader2.attributes();
        for (const char* name : {"ElementID", "Type", "Color"}) {
            if (attributes1.value(QLatin1String(name)) != attributes2.value(QLatin1String(name)))
                Fail("the copies differ");
        }
        ++elements;
    }
    return elements;
}

// The calls a view makes to write the report of the tags, in document order.
void ReplayTags(const std::string& doctype, const std::vector<Tag>& tags, ZELVizCore::AReport& report)
{
    for (const Tag& tag : tags) {
        if (tag.end) {
            if (tag.depth == 0)
                report.EndReport();
            else
                report.CloseElement();
            continue;
        }
        if (tag.depth == 0)
            report.StartReport(doctype);
        else
            report.OpenElement(tag.name);
        for (const auto& [name, value] : tag.attributes) {
            // ElementID comes with the element.
            if (name != "ElementID")
                report.SetAttribute(name, QString::fromStdString(value).toStdWString());
        }
        if (tag.empty) {
            if (tag.depth == 0)
                report.EndReport();
            else
                report.CloseElement();
        }
    }
}

// Seconds of the work and of the cleanup after it, for one report command's way of cleaning up.
struct Cleanup {
    double work;
    double cleanup;
};

Cleanup StreamedCleanup(const std::string& doctype, const std::vector<Tag>& tags, const QString& path)
{
    using Kova::DebugScriptCommands::StreamingXmlReport;
    Cleanup seconds{};
    std::unique_ptr<StreamingXmlReport> report;
    seconds.work = Seconds([&] {
        report = std::make_unique<StreamingXmlReport>(path.toStdWString());
        ReplayTags(doctype, tags, *report);
        if (report->Finish() != StreamingXmlReport::Outcome::Saved)
            Fail("the streamed report was not saved");
    });
    seconds.cleanup = Seconds([&] { report.reset(); });
    return seconds;
}

// GetSceneGraphReport() in this process: the report made in memory and its text, then the
// report destroyed (the text is what the command keeps).
Cleanup StreamedTextCleanup(const std::string& doctype, const std::vector<Tag>& tags)
{
    using Kova::DebugScriptCommands::StreamingXmlReport;
    Cleanup seconds{};
    std::unique_ptr<StreamingXmlReport> report;
    std::wstring text;
    seconds.work = Seconds([&] {
        report = std::make_unique<StreamingXmlReport>();
        ReplayTags(doctype, tags, *report);
        if (report->Finish() != StreamingXmlReport::Outcome::Saved)
            Fail("the report made in memory was not made");
        text = report->Text();
    });
    seconds.cleanup = Seconds([&] { report.reset(); });
    if (text.empty())
        Fail("the report has no text");
    return seconds;
}

// A report the streaming writer declines, made as a document: its text, and the document freed with
// fast bins off while it is destroyed (or with them on and the heap trimmed after, as before).
Cleanup TextCleanup(const std::string& doctype, const std::vector<Tag>& tags, bool trim)
{
    Cleanup seconds{};
    std::optional<Kova::DebugScriptCommands::PromptlyFreedMemory> promptly;
    std::unique_ptr<Kova::DebugScriptCommands::QtXmlReport> report;
    std::wstring text;
    seconds.work = Seconds([&] {
        report = std::make_unique<Kova::DebugScriptCommands::QtXmlReport>();
        ReplayTags(doctype, tags, *report);
        text = report->ToText();
    });
    seconds.cleanup = Seconds([&] {
        if (!trim)
            promptly.emplace();
        report.reset();
        promptly.reset();
#if defined(__GLIBC__)
        if (trim)
            malloc_trim(0);
#endif
    });
    if (text.empty())
        Fail("the report has no text");
    return seconds;
}

#if defined(KOVA_BENCH_LIBXML2)
std::size_t CompareWithLibxml2Readers(const QString& path1, const QString& path2)
{
    const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader1(
        xmlReaderForFile(path1.toUtf8().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE), xmlFreeTextReader);
    const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader2(
        xmlReaderForFile(path2.toUtf8().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE), xmlFreeTextReader);
    if (!reader1 || !reader2)
        Fail("libxml2 cannot read the reports");
    std::size_t elements = 0;
    for (;;) {
        const int read1 = xmlTextReaderRead(reader1.get());
        const int read2 = xmlTextReaderRead(reader2.get());
        if (read1 != read2 || read1 < 0)
            Fail("libxml2 finds the copies different");
        if (read1 == 0)
            break;
        if (xmlTextReaderNodeType(reader1.get()) != XML_READER_TYPE_ELEMENT)
            continue;
        for (const char* name : {"ElementID", "Type", "Color"}) {
            xmlChar* value1 = xmlTextReaderGetAttribute(reader1.get(), reinterpret_cast<const xmlChar*>(name));
            xmlChar* value2 = xmlTextReaderGetAttribute(reader2.get(), reinterpret_cast<const xmlChar*>(name));
            const bool same = xmlStrEqual(value1, value2) != 0;
            xmlFree(value1);
            xmlFree(value2);
            if (!same)
                Fail("libxml2 finds the copies different");
        }
        ++elements;
    }
    return elements;
}
#endif

struct Row {
    std::string name;
    std::vector<double> values;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTemporaryDir scratch;
    QString folder = scratch.path();
    int rounds = 5;
    bool scenesOnly = false;
    if (arguments.size() > 2 && arguments[1] == "--scenes") {
        folder = arguments[2];
        scenesOnly = true;
    } else if (arguments.size() > 1) {
        rounds = std::max(1, arguments[1].toInt());
    }
    if (!scratch.isValid())
        Fail("no scratch folder");

    const QString assembly = folder + "/assembly.obj";
    const QString part = folder + "/part.obj";
    const double generating = Seconds([&] {
        if (!KovaBench::WriteAssembly(assembly.toStdString(), 1000, 1000) ||
            !KovaBench::WritePart(part.toStdString(), 1000, 500))
            Fail("cannot write the scenes into " + folder.toStdString());
    });
    std::printf("scenes written in %.1f s: %s, %s\n", generating, qPrintable(assembly), qPrintable(part));
    if (scenesOnly)
        return 0;

    const QString reportA = folder + "/a.xml";
    const QString reportB = folder + "/b.xml";
    const QString reportRestored = folder + "/b_restored.xml";
    const QString floorSaved = folder + "/floor.xml";
    RunScript({"--scene", assembly, "-e",
               "Debug.GetSceneGraphReport(" + Literal(reportA) + "); Debug.GetSceneGraphReport(" + Literal(reportB) +
                   ");"});
    const QByteArray reportBytes = ReadAll(reportA);
    if (reportBytes != ReadAll(reportB))
        Fail("two reports of the same scene differ");
    WriteAll(reportRestored, "<?kova restored?>\n" + reportBytes);
    // A script's process through the three report commands, its peak resident memory. Measured
    // before this process holds the report's tags and documents: a process started from it
    // counts this one's peak as its own until it runs kova-script.
    Row reportMemory{"report memory", {}};
    for (int round = 0; round < 3; ++round) {
        long kilobytes = 0;
        const QString commands = "Debug.GetSceneGraphReport(" + Literal(folder + "/memory.xml") +
                                 "); Debug.CompareSceneGraphReport(" + Literal(reportA) + ", " + Literal(reportRestored) +
                                 "); Debug.GetSceneGraphReport();";
        if (KovaBench::RunMilliseconds({KOVA_SCRIPT_PATH, "--plugin", KOVA_PLUGIN_PATH, "--in-process", "--scene",
                                        assembly.toStdString(), "-e", commands.toStdString()},
                                       &kilobytes) < 0)
            Fail("the report commands' run failed");
        reportMemory.values.push_back(kilobytes / 1024.0);
    }
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    std::printf("peak memory of this process while measuring a script's: %.0f MB\n", own.ru_maxrss / 1024.0);
    std::string doctype;
    const std::vector<Tag> tags = ReadTags(reportBytes, doctype);
    std::printf("report: %zu bytes, %zu tags\n", static_cast<std::size_t>(reportBytes.size()), tags.size());
    QDomDocument document;
    if (!document.setContent(reportBytes))
        Fail("the report does not restore");

    Row save{"save", {}}, saveBuffer{"save buffer", {}}, saveNoDom{"save no DOM", {}};
    Row compare{"compare", {}}, compareRestoring{"compare restoring", {}}, compareStream{"compare stream", {}},
        compareLibxml2{"compare libxml2", {}};
    Row fpsAlone{"fps alone", {}}, fpsSave{"fps after save", {}}, fpsCompare{"fps after compare", {}},
        fpsRestoring{"fps after restoring compare", {}};
    Row text{"text", {}}, fpsText{"fps after text", {}};
    Row streamedWork{"streamed", {}}, streamedCleanup{"streamed cleanup", {}};
    Row textWork{"text", {}}, textCleanup{"text cleanup", {}}, trimWork{"trim", {}}, trimCleanup{"trim cleanup", {}};
    Row documentWork{"document", {}}, documentCleanup{"document cleanup", {}};
    const QString streamedSaved = folder + "/streamed.xml";
    Row startup{"startup", {}}, node{"node", {}};
    Row open{"open", {}}, assimp{"assimp", {}};

    const QString fps = "print(\"fps \" + Debug.testRenderPerformance());";
    const QString timed = "var t = Date.now(); %1; print(\"%2 \" + (Date.now() - t) / 1000); ";
    // One kova-script run on the assembly: the command timed, then the rendering speed right after.
    const auto timedThenFrames = [&](const QString& command, Row& seconds, Row& frames) {
        auto values = RunScript({"--scene", assembly, "-e", timed.arg(command, "seconds") + fps});
        seconds.values.push_back(values["seconds"]);
        frames.values.push_back(values["fps"]);
    };
    const std::vector<std::function<void()>> runs = {
        [&] { fpsAlone.values.push_back(RunScript({"--scene", assembly, "-e", fps})["fps"]); },
        [&] { timedThenFrames("Debug.GetSceneGraphReport(" + Literal(floorSaved + ".ours") + ")", save, fpsSave); },
        [&] { timedThenFrames("Debug.GetSceneGraphReport()", text, fpsText); },
        [&] {
            const Cleanup seconds = StreamedCleanup(doctype, tags, streamedSaved);
            streamedWork.values.push_back(seconds.work);
            streamedCleanup.values.push_back(seconds.cleanup);
            // The same text but for the order of attributes, which the order they are set in
            // here (the file's) may change.
            if (ReadAll(streamedSaved).size() != reportBytes.size())
                Fail("the streamed report in this process differs from the command's");
        },
        [&] {
            const Cleanup seconds = StreamedTextCleanup(doctype, tags);
            textWork.values.push_back(seconds.work);
            textCleanup.values.push_back(seconds.cleanup);
        },
        [&] {
            const Cleanup seconds = TextCleanup(doctype, tags, false);
            documentWork.values.push_back(seconds.work);
            documentCleanup.values.push_back(seconds.cleanup);
        },
        [&] {
            const Cleanup seconds = TextCleanup(doctype, tags, true);
            trimWork.values.push_back(seconds.work);
            trimCleanup.values.push_back(seconds.cleanup);
        },
        [&] {
            timedThenFrames("Debug.CompareSceneGraphReport(" + Literal(reportA) + ", " + Literal(reportB) + ")", compare,
                            fpsCompare);
        },
        [&] {
            timedThenFrames("Debug.CompareSceneGraphReport(" + Literal(reportA) + ", " + Literal(reportRestored) + ")",
                            compareRestoring, fpsRestoring);
        },
        [&] { saveBuffer.values.push_back(Seconds([&] { SaveThroughBuffer(document, floorSaved); })); },
        [&] {
            saveNoDom.values.push_back(Seconds([&] { SaveWithoutDocument(doctype, tags, floorSaved); }));
            if (ReadAll(floorSaved) != reportBytes)
                Fail("the floor without a DOM writes other bytes than the report");
            // And against the command's own file, once it has written one.
            if (QFile::exists(floorSaved + ".ours") &&
                KovaBench::RunMilliseconds({"cmp", "-s", floorSaved.toStdString(), (floorSaved + ".ours").toStdString()}) < 0)
                Fail("cmp: the floor without a DOM and GetSceneGraphReport(file) wrote different bytes");
        },
        [&] { compareStream.values.push_back(Seconds([&] { CompareWithStreamReaders(reportA, reportB); })); },
#if defined(KOVA_BENCH_LIBXML2)
        [&] { compareLibxml2.values.push_back(Seconds([&] { CompareWithLibxml2Readers(reportA, reportB); })); },
#endif
        [&] {
            open.values.push_back(
                RunScript({"-e", timed.arg("Viewer.Open(" + Literal(part) + ")", "seconds")})["seconds"]);
        },
        [&] {
            assimp.values.push_back(Seconds([&] {
                Assimp::Importer importer;
                if (importer.ReadFile(part.toStdString(), 0) == nullptr)
                    Fail("Assimp cannot read the part");
            }));
        },
    };
    for (int round = 0; round < rounds; ++round) {
        // Each round starts one step further along, so that no run always follows the same one.
        for (std::size_t step = 0; step < runs.size(); ++step)
            runs[(step + static_cast<std::size_t>(round)) % runs.size()]();
        for (int start = 0; start < 4; ++start) {
            const auto ours = [&] { startup.values.push_back(WallSeconds(KOVA_SCRIPT_PATH, {"--pass-with-no-tests", "-e", ""})); };
            const auto theirs = [&] { node.values.push_back(WallSeconds("node", {"-e", "0"})); };
            if ((round + start) % 2 == 0) {
                ours();
                theirs();
            } else {
                theirs();
                ours();
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    bool withinTargets = true;
    const auto line = [&](const char* step, double ours, const char* unit, double floor, const char* floorName,
                          double ratio, const char* target, bool within) {
        withinTargets = withinTargets && within;
        std::printf("%-46s %9.3f %-4s %9.3f  %-30s %6.2f  %s%s\n", step, ours, unit, floor, floorName, ratio, target,
                    within ? "" : "  over");
    };
    std::printf("\nmedians of %d rounds on %u cores\n", rounds, std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-46s %9s %-4s %9s  %-30s %6s  %s\n", "step", "ours", "", "floor", "floor is", "ratio", "target");
    const double saveMedian = Median(save.values);
    line("GetSceneGraphReport(file)", saveMedian, "s", Median(saveBuffer.values), "QBuffer, then one write",
         saveMedian / Median(saveBuffer.values), "-", true);
    const double noDomRatio = saveMedian / Median(saveNoDom.values);
    line("", saveMedian, "s", Median(saveNoDom.values), "the same bytes, no DOM", noDomRatio, "<= 1.50",
         noDomRatio <= 1.5);
    line("GetSceneGraphReport() returning the text", Median(text.values), "s", saveMedian, "GetSceneGraphReport(file)",
         Median(text.values) / saveMedian, "-", true);
    const auto share = [&](const char* step, const Row& work, const Row& cleanup, const char* target, double limit) {
        const double ratio = Median(cleanup.values) / (Median(work.values) + Median(cleanup.values));
        line(step, Median(cleanup.values), "s", Median(work.values), "the work before it", ratio, target, ratio < limit);
    };
    share("  cleanup share, streamed to the file", streamedWork, streamedCleanup, "< 0.05", 0.05);
    share("  cleanup share, text made in memory", textWork, textCleanup, "< 0.05", 0.05);
    share("  cleanup share, text of a declined report", documentWork, documentCleanup, "-", 2);
    share("  cleanup share, text (malloc_trim, before)", trimWork, trimCleanup, "-", 2);
    const double compareMedian = Median(compare.values);
    line("CompareSceneGraphReport(a, b)", compareMedian, "s", Median(compareStream.values),
         "QXmlStreamReader lockstep", compareMedian / Median(compareStream.values), "-", true);
    if (!compareLibxml2.values.empty())
        line("", compareMedian, "s", Median(compareLibxml2.values), "libxml2 xmlTextReader lockstep",
             compareMedian / Median(compareLibxml2.values), "-", true);
    line("  the same, on a file to restore", Median(compareRestoring.values), "s", compareMedian,
         "the streaming compare", Median(compareRestoring.values) / compareMedian, "-", true);
    const double alone = Median(fpsAlone.values);
    for (const Row* after : {&fpsSave, &fpsText, &fpsCompare, &fpsRestoring}) {
        const double ratio = Median(after->values) / alone;
        const std::string step = "testRenderPerformance, " + after->name.substr(4);
        // The report commands leave nothing behind to cost the frames after them.
        const bool report = after == &fpsSave || after == &fpsText;
        line(step.c_str(), Median(after->values), "FPS", alone, "the command on its own", ratio,
             report ? ">= 0.97" : ">= 0.95", ratio >= (report ? 0.97 : 0.95));
    }
    // What a worker may use by default at -j 8 (frames of 800x600) against what the reports need.
    const double limit =
        static_cast<double>(KovaScript::DefaultMemoryLimitMegabytes(Kova::MachineMemoryMegabytes(), 8, 800, 600));
    const double memoryRatio = Median(reportMemory.values) / limit;
    line("peak memory, the report commands at 1M", Median(reportMemory.values), "MB", limit,
         "the default limit at -j 8", memoryRatio, "< 1.00", memoryRatio < 1.0);
    const double startupRatio = Median(startup.values) / Median(node.values);
    line("kova-script -e ''", Median(startup.values) * 1000, "ms", Median(node.values) * 1000, "node -e 0",
         startupRatio, "<= 0.40", startupRatio <= 0.4);
    const double openRatio = Median(open.values) / Median(assimp.values);
    line("Viewer.Open(part of 1M triangles)", Median(open.values), "s", Median(assimp.values), "Assimp ReadFile",
         openRatio, "<= 1.60", openRatio <= 1.6);
    return withinTargets ? 0 : 2;
}
