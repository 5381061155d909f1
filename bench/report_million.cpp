// A scene-graph report of one million elements: built through the building operations,
// written as text, saved, restored and compared by the compare command, each phase beside a
// floor measured in the same run. Prints, for each phase, the median of several rounds in which
// ours and the floor take turns to go first, the ratio of the medians and the target, and the
// peak memory of the compare command beyond what the process held before it.
//
//   bench_report_million [rounds]      (5 by default)
//
// Floors:
//   build    the same document built from the same names with QDomDocument/QDomElement calls
//   ToText   that document written with toString(1)
//   SaveTo   that document written into a QBuffer through a UTF-8 QTextStream, then one write
//   Restore  QDomDocument::setContent on the open file; libxml2's xmlReadFile of the same file is
//            reported beside it, for scale
//   Compare  the whole CompareSceneGraphReport command on two copies of the saved report against
//            two plain setContent restores plus a walk over both that reads every element's
//            four attributes; the command's answer on files it must restore (a processing
//            instruction added at the top) is reported beside it, from the first round
//
// The compare command's memory is measured in a new process of this program that loads the
// module and runs only the command, so that heap pages left over from the other phases cannot
// hide what it uses.
//
// Exits 2 when a median ratio misses its target, 1 when something fails.

#include "Measuring.h"

#include "module/Entry.h"
#include "report/QtXmlReport.h"
#include "tests/support/QtSavedBytes.h"

#include "ZELCommandsInfra/CommandRuntime.h"
#include "ZELCommandsInfra/WeakValue.h"

#include <QDomDocument>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#if defined(KOVA_BENCH_LIBXML2)
#include <libxml/parser.h>
#endif

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::QtXmlReport;

namespace {

// The root, 999 bodies and 1000 faces in each: one million elements.
constexpr int kBodies = 999;
constexpr int kFacesPerBody = 1000;
constexpr int kElements = 1 + kBodies * (1 + kFacesPerBody);
constexpr long kCompareMemoryTargetMiB = 64;

const std::wstring kSolid = L"solid";
const std::wstring kPlane = L"plane";
const std::wstring kRed = L"red";
const std::wstring kBlue = L"blue";

// The names the view writes, made before the clock starts so that both sides are timed on
// building the document alone. Both get them as the wide strings a view hands over.
struct Names {
    Names()
    {
        for (int body = 0; body < kBodies; ++body)
            bodies.push_back(L"body " + std::to_wstring(body));
        for (int face = 0; face < kFacesPerBody; ++face)
            faces.push_back(L"face " + std::to_wstring(face));
    }

    std::vector<std::wstring> bodies;
    std::vector<std::wstring> faces;
};

void BuildReport(QtXmlReport& report, const Names& names)
{
    report.StartReport("scene");
    for (int body = 0; body < kBodies; ++body) {
        report.OpenElement("body");
        report.SetAttribute("Name", names.bodies[body]);
        report.SetAttribute("Type", kSolid);
        report.SetAttribute("Color", kRed);
        for (int face = 0; face < kFacesPerBody; ++face) {
            report.OpenElement("face");
            report.SetAttribute("Name", names.faces[face]);
            report.SetAttribute("Type", kPlane);
            report.SetAttribute("Color", kBlue);
            report.CloseElement();
        }
        report.CloseElement();
    }
    report.EndReport();
}

// The same document with Qt's own calls, from the same names; the repeated values are one
// shared QString each, as a Qt caller would write them.
std::unique_ptr<QDomDocument> BuildFloor(const Names& names)
{
    const QString elementId = QStringLiteral("ElementID");
    const QString name = QStringLiteral("Name");
    const QString type = QStringLiteral("Type");
    const QString color = QStringLiteral("Color");
    const QString solid = QStringLiteral("solid");
    const QString plane = QStringLiteral("plane");
    const QString red = QStringLiteral("red");
    const QString blue = QStringLiteral("blue");

    auto document = std::make_unique<QDomDocument>(QStringLiteral("scene"));
    QDomElement root = document->createElement(QStringLiteral("scene"));
    document->appendChild(root);
    qulonglong id = 1;
    root.setAttribute(elementId, QString::number(id));
    for (int body = 0; body < kBodies; ++body) {
        QDomElement bodyElement = document->createElement(QStringLiteral("body"));
        root.appendChild(bodyElement);
        bodyElement.setAttribute(elementId, QString::number(++id));
        bodyElement.setAttribute(name, QString::fromStdWString(names.bodies[body]));
        bodyElement.setAttribute(type, solid);
        bodyElement.setAttribute(color, red);
        for (int face = 0; face < kFacesPerBody; ++face) {
            QDomElement faceElement = document->createElement(QStringLiteral("face"));
            bodyElement.appendChild(faceElement);
            faceElement.setAttribute(elementId, QString::number(++id));
            faceElement.setAttribute(name, QString::fromStdWString(names.faces[face]));
            faceElement.setAttribute(type, plane);
            faceElement.setAttribute(color, blue);
        }
    }
    return document;
}

// Visits every element below the node, reading the four attributes a comparison reads.
std::size_t WalkFloor(const QDomNode& top)
{
    const QString elementId = QStringLiteral("ElementID");
    const QString name = QStringLiteral("Name");
    const QString type = QStringLiteral("Type");
    const QString color = QStringLiteral("Color");
    std::size_t characters = 0;
    std::vector<QDomElement> pending;
    for (QDomElement child = top.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        pending.push_back(child);
    while (!pending.empty()) {
        const QDomElement element = pending.back();
        pending.pop_back();
        characters += static_cast<std::size_t>(element.attribute(elementId).toInt()) + element.attribute(name).size() +
                      element.attribute(type).size() + element.attribute(color).size();
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            pending.push_back(child);
    }
    return characters;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_report_million: %s\n", what);
    std::exit(1);
}

// Hands the memory freed by the previous run back to the system, so that ours and the floor
// both start from the same state and pay for the pages they touch.
void Settle()
{
    malloc_trim(0);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// The peak resident memory of the work beyond what the process held just before it, in MiB.
// Writing 5 to clear_refs resets the peak to the current resident size.
std::optional<long> PeakMiBBeyondStart(const std::function<void()>& work)
{
    Settle();
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush())
            return std::nullopt;
    }
    const long before = StatusKiB("VmRSS");
    work();
    const long peak = StatusKiB("VmHWM");
    if (before < 0 || peak < 0)
        return std::nullopt;
    return (peak - before) / 1024;
}

using KovaBench::Median;

struct Phase {
    const char* name;
    const char* floorName;
    // The ratio of the medians to stay within; 0 for a phase reported for scale only.
    double target;
    std::vector<double> ours;
    std::vector<double> floor;

    // Runs ours and the floor once each; which goes first alternates between rounds.
    void Measure(int round, const std::function<void()>& runOurs, const std::function<void()>& runFloor)
    {
        const auto timeOurs = [&] {
            Settle();
            ours.push_back(Seconds(runOurs));
        };
        const auto timeFloor = [&] {
            Settle();
            floor.push_back(Seconds(runFloor));
        };
        if (round % 2 == 0) {
            timeOurs();
            timeFloor();
        } else {
            timeFloor();
            timeOurs();
        }
    }

    double Ratio() const { return Median(ours) / Median(floor); }
    bool WithinTarget() const { return target == 0 || Ratio() <= target; }
};

std::unique_ptr<QDomDocument> ParseFloor(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("cannot read the saved report");
    auto document = std::make_unique<QDomDocument>();
    QString message;
    int line = 0;
    int column = 0;
    if (!document->setContent(&file, &message, &line, &column))
        Fail("the floor cannot parse the saved report");
    return document;
}

void SaveFloor(const QDomDocument& document, const QString& path)
{
    const QByteArray bytes = Kova::DebugScriptCommands::Testing::SavedByQt(document);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Fail("cannot write the floor's file");
}

// Runs the compare command on two files in a new process of this program, which holds nothing
// but the module before it, and answers the command's peak memory beyond that.
std::optional<long> CompareMiBInFreshProcess(const QString& base, const QString& highlighted)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return std::nullopt;
    const std::string command = "'" + std::string(self, static_cast<std::size_t>(length)) + "' --compare-memory '" +
                                base.toStdString() + "' '" + highlighted.toStdString() + "'";
    std::FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    long peak = -1;
    const int read = std::fscanf(pipe, "%ld", &peak);
    if (pclose(pipe) != 0 || read != 1 || peak < 0)
        return std::nullopt;
    return peak;
}

bool CopyWithPrologue(const QString& from, const QString& to, const QByteArray& prologue)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = source.readAll();
    return target.write(prologue) == prologue.size() && target.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--compare-memory") {
        CommandRuntime runtime;
        runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
        const std::optional<long> peak = PeakMiBBeyondStart([&] {
            runtime.Invoke("Debug", "CompareSceneGraphReport",
                           {WeakValue::FromString(QString::fromLocal8Bit(argv[2]).toStdWString()),
                            WeakValue::FromString(QString::fromLocal8Bit(argv[3]).toStdWString())});
        });
        if (!peak)
            return 1;
        std::printf("%ld\n", *peak);
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    if (!folder.isValid())
        Fail("no scratch folder");
    const QString reportPath = folder.filePath("report.xml");
    const QString copyPath = folder.filePath("copy.xml");
    const QString restoredCopyPath = folder.filePath("restored.xml");
    const QString floorPath = folder.filePath("floor.xml");

    CommandRuntime runtime;
    runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
    const auto compareCommand = [&](const QString& base, const QString& highlighted) {
        const std::shared_ptr<WeakValue> same =
            runtime.Invoke("Debug", "CompareSceneGraphReport",
                           {WeakValue::FromString(base.toStdWString()),
                            WeakValue::FromString(highlighted.toStdWString())});
        if (!same->AsBool())
            Fail("the compare command found two copies different");
    };

    Phase build{"build", "QDom calls", 1.15, {}, {}};
    Phase text{"ToText", "toString(1)", 1.15, {}, {}};
    Phase save{"SaveTo", "QBuffer+write", 1.1, {}, {}};
    Phase restore{"Restore", "setContent", 1.25, {}, {}};
    Phase libxml2{"xmlReadFile", "setContent", 0, {}, {}};
    Phase compare{"Compare", "2 restores+walk", 0.4, {}, {}};
    Phase compareRestoring{"Compare*", "2 restores+walk", 0, {}, {}};
    std::vector<long> compareMiB;
    std::optional<long> compareRestoringMiB;

    const Names names;
    for (int round = 0; round < rounds; ++round) {
        auto report = std::make_unique<QtXmlReport>();
        std::unique_ptr<QDomDocument> floorDocument;
        build.Measure(round, [&] { BuildReport(*report, names); }, [&] { floorDocument = BuildFloor(names); });

        {
            std::wstring reportText;
            QString floorText;
            text.Measure(round, [&] { reportText = report->ToText(); }, [&] { floorText = floorDocument->toString(1); });
            if (reportText != floorText.toStdWString())
                Fail("the report's text differs from the floor's");
        }

        save.Measure(
            round,
            [&] {
                if (!report->SaveTo(reportPath.toStdWString()))
                    Fail("SaveTo failed");
            },
            [&] { SaveFloor(*floorDocument, floorPath); });
        report.reset();
        floorDocument.reset();

        {
            auto restored = std::make_unique<QtXmlReport>();
            std::unique_ptr<QDomDocument> floorRestored;
            restore.Measure(
                round, [&] { restored->Restore(reportPath.toStdWString()); },
                [&] { floorRestored = ParseFloor(reportPath); });
            restored.reset();
            floorRestored.reset();
#if defined(KOVA_BENCH_LIBXML2)
            xmlDocPtr parsed = nullptr;
            libxml2.Measure(
                round,
                [&] {
                    parsed = xmlReadFile(reportPath.toUtf8().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
                },
                [&] { floorRestored = ParseFloor(reportPath); });
            if (parsed == nullptr)
                Fail("libxml2 cannot parse the saved report");
            xmlFreeDoc(parsed);
            floorRestored.reset();
#endif
        }

        // The command compares two files; the floor restores the same two and walks them.
        if (round == 0) {
            QFile::remove(copyPath);
            if (!QFile::copy(reportPath, copyPath) ||
                !CopyWithPrologue(reportPath, restoredCopyPath, "<?kova restored?>\n"))
                Fail("cannot copy the saved report");
        }
        std::size_t walked = 0;
        const auto floorCompare = [&] {
            const std::unique_ptr<QDomDocument> floor1 = ParseFloor(reportPath);
            const std::unique_ptr<QDomDocument> floor2 = ParseFloor(copyPath);
            walked = WalkFloor(*floor2) + WalkFloor(*floor1);
        };
        compare.Measure(round, [&] { compareCommand(reportPath, copyPath); }, floorCompare);
        if (walked == 0)
            Fail("the floor's walk read nothing");
        if (const std::optional<long> peak = CompareMiBInFreshProcess(reportPath, copyPath))
            compareMiB.push_back(*peak);
        if (round == 0) {
            compareRestoring.Measure(round, [&] { compareCommand(reportPath, restoredCopyPath); }, floorCompare);
            compareRestoringMiB = CompareMiBInFreshProcess(reportPath, restoredCopyPath);
        }
    }

    std::printf("%d elements, medians of %d alternating rounds\n", kElements, rounds);
    std::printf("%-12s %10s %10s %8s %8s  %s\n", "phase", "ours (s)", "floor (s)", "ratio", "target", "floor");
    bool withinTargets = true;
    for (const Phase* phase : {&build, &text, &save, &restore, &libxml2, &compare, &compareRestoring}) {
        if (phase->ours.empty())
            continue;
        withinTargets = withinTargets && phase->WithinTarget();
        char target[16] = "-";
        if (phase->target > 0)
            std::snprintf(target, sizeof(target), "%.2fx", phase->target);
        std::printf("%-12s %10.3f %10.3f %8.2f %8s  %s%s\n", phase->name, Median(phase->ours), Median(phase->floor),
                    phase->Ratio(), target, phase->floorName, phase->WithinTarget() ? "" : "  over");
    }
    std::printf("(xmlReadFile: libxml2's DOM parse of the saved file; Compare*: the command on a file it must\n"
                " restore, first round only)\n");
    if (!compareMiB.empty()) {
        std::sort(compareMiB.begin(), compareMiB.end());
        const long median = compareMiB[compareMiB.size() / 2];
        withinTargets = withinTargets && median < kCompareMemoryTargetMiB;
        std::printf("Compare peak memory beyond the process before it: %ld MiB (target under %ld MiB)%s\n", median,
                    kCompareMemoryTargetMiB, median < kCompareMemoryTargetMiB ? "" : "  over");
    } else {
        std::printf("Compare peak memory: not measured (no /proc/self/clear_refs)\n");
    }
    if (compareRestoringMiB)
        std::printf("Compare* peak memory beyond the process before it: %ld MiB\n", *compareRestoringMiB);
    return withinTargets ? 0 : 2;
}
