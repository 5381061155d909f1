// Comparing two scene-graph reports of a million elements each with the compare command, each
// way of comparing beside a floor outside our code, measured in the same run:
//
//   streaming   two copies of a report as a view saves it (compared while they are read) against
//               `xmllint --stream --noout` of both files
//   restoring   the same two reports with an empty internal DTD subset, which the streaming
//               comparison leaves to the restoring path, against `xmllint --noout` of both
//               (libxml2 building each document)
//
// Each side is a whole process (ours: this program loading the module and running the command
// once), so start-up counts on both sides. Prints the medians of alternating rounds (ours and the
// floor take turns going first), their ratio and the target; then, from a fresh process for each
// path, the peak resident memory of the command beyond what the process held before it, per
// element of one file and of both, and what trimming the heap right after the command would cost;
// then, through kova-script on a scene of 1000 bodies x 1000 triangles, the rendering speed
// (Debug.testRenderPerformance) right after each way of comparing against a run that does
// nothing else first (target: within 3%).
//
//   bench_report_compare [rounds]      (5 by default; needs xmllint, package libxml2-utils)
//
// Exits 2 when a median ratio or the memory misses its target, 1 when something fails.

#include "Measuring.h"
#include "SceneGenerator.h"

#include "module/Entry.h"
#include "report/QtXmlReport.h"

#include "ZELCommandsInfra/CommandRuntime.h"
#include "ZELCommandsInfra/WeakValue.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <malloc.h>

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
constexpr double kStreamingTarget = 1.2;
constexpr double kRestoringTarget = 2.0;
constexpr double kBytesPerElementTarget = 150;
constexpr double kFramesTarget = 0.97;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_report_compare: %s\n", what.c_str());
    std::exit(1);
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

double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool RunCompare(CommandRuntime& runtime, const char* base, const char* highlighted)
{
    const std::shared_ptr<WeakValue> same =
        runtime.Invoke("Debug", "CompareSceneGraphReport",
                       {WeakValue::FromString(QString::fromLocal8Bit(base).toStdWString()),
                        WeakValue::FromString(QString::fromLocal8Bit(highlighted).toStdWString())});
    return same && same->AsBool();
}

// In a fresh process: the command once, with the peak resident memory beyond what the process
// held before it (writing 5 to clear_refs resets the peak to the current resident size), and the
// time malloc_trim(0) takes right after it.
int MeasureInChild(const char* base, const char* highlighted)
{
    CommandRuntime runtime;
    runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush())
            return 1;
    }
    const long before = StatusKiB("VmRSS");
    bool same = false;
    const double compare = Milliseconds([&] { same = RunCompare(runtime, base, highlighted); });
    const long peak = StatusKiB("VmHWM");
    const double trim = Milliseconds([] { malloc_trim(0); });
    if (!same || before < 0 || peak < 0)
        return 1;
    std::printf("%ld %.1f %.1f\n", peak - before, compare, trim);
    return 0;
}

struct ChildMeasure {
    long peakKiB = 0;
    double compareMs = 0;
    double trimMs = 0;
};

ChildMeasure Measure(const std::string& self, const QString& base, const QString& highlighted)
{
    const std::string command = self + " --measure '" + base.toStdString() + "' '" + highlighted.toStdString() + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        Fail("cannot run " + command);
    ChildMeasure measure;
    const int read = std::fscanf(child, "%ld %lf %lf", &measure.peakKiB, &measure.compareMs, &measure.trimMs);
    if (pclose(child) != 0 || read != 3)
        Fail("the measuring run failed: " + command);
    return measure;
}

struct Row {
    const char* name;
    const char* floorName;
    double target;
    std::vector<double> ours;
    std::vector<double> floor;

    double Ratio() const { return KovaBench::Median(ours) / KovaBench::Median(floor); }
};

void WriteReport(const QString& path)
{
    const std::wstring solid = L"solid", plane = L"plane", red = L"red", blue = L"blue";
    QtXmlReport report;
    report.StartReport("scene");
    for (int body = 0; body < kBodies; ++body) {
        report.OpenElement("body");
        report.SetAttribute("Name", L"body " + std::to_wstring(body));
        report.SetAttribute("Type", solid);
        report.SetAttribute("Color", red);
        for (int face = 0; face < kFacesPerBody; ++face) {
            report.OpenElement("face");
            report.SetAttribute("Name", L"face " + std::to_wstring(face));
            report.SetAttribute("Type", plane);
            report.SetAttribute("Color", blue);
            report.CloseElement();
        }
        report.CloseElement();
    }
    report.EndReport();
    if (!report.SaveTo(path.toStdWString()))
        Fail("cannot save the report");
}

void WriteRestoredVariant(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        Fail("cannot copy the report");
    QByteArray bytes = in.readAll();
    const int doctype = bytes.indexOf("<!DOCTYPE scene>");
    if (doctype < 0)
        Fail("the saved report has no DOCTYPE");
    bytes.replace(doctype, 16, "<!DOCTYPE scene [ ]>");
    if (out.write(bytes) != bytes.size())
        Fail("cannot write the restored variant");
}

#if defined(KOVA_SCRIPT_PATH)
// One kova-script run on the scene: the script, then the rendering speed right after it.
double FramesAfter(const std::string& scene, const std::string& script)
{
    const std::string command = std::string(KOVA_SCRIPT_PATH) + " --plugin '" + KOVA_PLUGIN_PATH + "' --scene '" + scene +
                                "' -e '" + script + " print(\"fps \" + Debug.testRenderPerformance());'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        Fail("cannot run kova-script");
    double fps = -1;
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr) {
        double value = 0;
        if (std::sscanf(line, " fps %lf", &value) == 1)
            fps = value;
    }
    if (pclose(child) != 0 || fps <= 0)
        Fail("kova-script failed: " + command);
    return fps;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--compare") {
        CommandRuntime runtime;
        runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
        return RunCompare(runtime, argv[2], argv[3]) ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return MeasureInChild(argv[2], argv[3]);

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string self = argv[0];
    QTemporaryDir folder;
    if (!folder.isValid())
        Fail("no scratch folder");
    const QString a = folder.filePath("a.xml");
    const QString b = folder.filePath("b.xml");
    const QString restoredA = folder.filePath("restored-a.xml");
    const QString restoredB = folder.filePath("restored-b.xml");
    WriteReport(a);
    if (!QFile::copy(a, b))
        Fail("cannot copy the report");
    WriteRestoredVariant(a, restoredA);
    WriteRestoredVariant(b, restoredB);

    Row rows[] = {
        {"streaming compare", "xmllint --stream of both", kStreamingTarget, {}, {}},
        {"restoring compare", "xmllint building both", kRestoringTarget, {}, {}},
    };
    const std::vector<std::string> commands[2][2] = {
        {{self, "--compare", a.toStdString(), b.toStdString()},
         {"xmllint", "--stream", "--noout", a.toStdString(), b.toStdString()}},
        {{self, "--compare", restoredA.toStdString(), restoredB.toStdString()},
         {"xmllint", "--noout", restoredA.toStdString(), restoredB.toStdString()}},
    };
    // Once each, unmeasured, so that every file is in the page cache.
    for (const auto& row : commands) {
        for (const auto& command : row) {
            if (KovaBench::RunMilliseconds(command) < 0)
                Fail("a first run failed: " + command[0] + " " + command[1]);
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (int row = 0; row < 2; ++row) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (round + turn) % 2;
                const double milliseconds = KovaBench::RunMilliseconds(commands[row][side]);
                if (milliseconds < 0)
                    Fail("a run failed");
                (side == 0 ? rows[row].ours : rows[row].floor).push_back(milliseconds / 1000);
            }
        }
    }

    bool missed = false;
    std::printf("%d elements in each of two files, %d rounds, medians\n\n", kElements, rounds);
    std::printf("| path | ours | floor | ratio | target |\n|---|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        const bool within = row.Ratio() <= row.target;
        missed = missed || !within;
        std::printf("| %s | %.3f s | %.3f s (%s) | %.2f | %.1f%s |\n", row.name, KovaBench::Median(row.ours),
                    KovaBench::Median(row.floor), row.floorName, row.Ratio(), row.target, within ? "" : ", missed");
    }

    std::printf("\n| path, in a fresh process | peak beyond start | per element of one file | of both files | command | "
                "malloc_trim right after |\n|---|---:|---:|---:|---:|---:|\n");
    const std::pair<const char*, std::pair<QString, QString>> paths[] = {
        {"streaming", {a, b}},
        {"restoring", {restoredA, restoredB}},
    };
    for (const auto& [name, files] : paths) {
        const ChildMeasure measure = Measure(self, files.first, files.second);
        // Held against the target per element of one file, the stricter reading.
        const double perElement = measure.peakKiB * 1024.0 / kElements;
        const bool restoring = std::string(name) == "restoring";
        const bool within = !restoring || perElement <= kBytesPerElementTarget;
        missed = missed || !within;
        std::printf("| %s | %.1f MiB | %.0f bytes%s | %.0f bytes | %.0f ms | %.1f ms (%.1f%%) |\n", name,
                    measure.peakKiB / 1024.0, perElement,
                    restoring ? (within ? " (target 150)" : " (target 150, missed)") : "", perElement / 2,
                    measure.compareMs, measure.trimMs, 100 * measure.trimMs / measure.compareMs);
    }

#if defined(KOVA_SCRIPT_PATH)
    const std::string scene = folder.filePath("assembly.obj").toStdString();
    if (!KovaBench::WriteAssembly(scene, 1000, 1000))
        Fail("cannot write the scene");
    const auto compareScript = [](const QString& base, const QString& highlighted) {
        return "Debug.CompareSceneGraphReport(\"" + base.toStdString() + "\", \"" + highlighted.toStdString() + "\");";
    };
    const std::string scripts[3] = {"", compareScript(a, b), compareScript(restoredA, restoredB)};
    std::vector<double> frames[3];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (round + turn) % 3;
            frames[which].push_back(FramesAfter(scene, scripts[which]));
        }
    }
    // The speed of the machine drifts between rounds far more than the target; the ratio is the
    // median of each round's ratio to the run alone in the same round.
    const double alone = KovaBench::Median(frames[0]);
    std::printf("\n| testRenderPerformance | FPS | alone | median of the rounds' ratios | target |\n"
                "|---|---:|---:|---:|---:|\n");
    const char* const after[3] = {"", "right after the streaming compare", "right after the restoring compare"};
    for (int which = 1; which < 3; ++which) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(frames[which][round] / frames[0][round]);
        const double ratio = KovaBench::Median(ratios);
        const bool within = ratio >= kFramesTarget;
        missed = missed || !within;
        std::printf("| %s | %.2f | %.2f | %.3f | %.2f%s |\n", after[which], KovaBench::Median(frames[which]), alone,
                    ratio, kFramesTarget, within ? "" : ", missed");
    }
#endif
    return missed ? 2 : 0;
}
