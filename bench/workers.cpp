// What running scripts in guarded workers costs, and what running them in parallel gains.
//
// 1. 200 small scripts through one worker (-j 1) against the same scripts in kova-script's own
//    process (the internal --in-process loop): the ratio is the workers' overhead.
// 2. 64 scripts that each draw 50 frames of the demo scene at -j 8 against -j 1: the ratio is the
//    speed-up, printed only on a machine with 8 or more cores. It runs twice: as a user runs it
//    (kova-script sets each worker's LP_NUM_THREADS), and with the renderer on one thread
//    (LP_NUM_THREADS=1) on both sides, which shows how the workers alone scale.
// 3. One script run with --scene PART against the same script opening PART with Viewer.Open
//    (a generated body of 1,000,000 triangles): what opening the scene for the script costs
//    beyond the script opening it itself.
//
// Each comparison runs its two sides alternately for a number of rounds, the side going first
// changing every round, so that machine load affects them alike, and prints the medians. Exits
// non-zero when a run fails, so that a figure is never printed for something that did not run;
// times are printed, never judged.
//
//   bench_workers [rounds]        (default 5)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "SceneGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

double RunSeconds(const QStringList& arguments, bool oneRenderThread)
{
    QProcess process;
    if (oneRenderThread) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(KOVA_SCRIPT_EXECUTABLE), arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_workers: kova-script %s failed (exit %d):\n%s\n",
                     arguments.mid(0, 4).join(' ').toUtf8().constData(), process.exitCode(),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QStringList WriteScripts(const QTemporaryDir& folder, const QString& stem, int count, const QByteArray& code)
{
    QStringList paths;
    for (int index = 0; index < count; ++index) {
        const QString path = folder.filePath(QStringLiteral("%1-%2.js").arg(stem).arg(index, 3, 10, QChar('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(code) != code.size()) {
            std::fprintf(stderr, "bench_workers: cannot write %s\n", path.toUtf8().constData());
            std::exit(1);
        }
        paths << path;
    }
    return paths;
}

// Runs both sides alternately; returns the medians (first, second).
std::pair<double, double> Compare(const QStringList& first, const QStringList& second, int rounds,
                                  bool oneRenderThread = false)
{
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            firstTimes.push_back(RunSeconds(first, oneRenderThread));
            secondTimes.push_back(RunSeconds(second, oneRenderThread));
        } else {
            secondTimes.push_back(RunSeconds(second, oneRenderThread));
            firstTimes.push_back(RunSeconds(first, oneRenderThread));
        }
    }
    return {Median(firstTimes), Median(secondTimes)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_workers: no temporary folder\n");
        return 1;
    }

    const QStringList small = WriteScripts(
        folder, QStringLiteral("small"), 200,
        "test('report', function () {\n"
        "    var report = Debug.GetRendererReport();\n"
        "    if (report.length !== 12) throw new Error('unexpected report ' + report);\n"
        "});\n");
    const auto [inProcess, oneWorker] =
        Compare(QStringList{"--in-process"} + small, QStringList{"-j", "1"} + small, rounds);
    std::printf("200 small scripts: in-process %.3f s, one worker %.3f s, ratio %.3f (target at most 1.15)\n",
                inProcess, oneWorker, oneWorker / inProcess);

    const QStringList drawing = WriteScripts(folder, QStringLiteral("draw"), 64,
                                             "for (var frame = 0; frame < 50; ++frame)\n"
                                             "    Viewer.Display();\n");
    const unsigned cores = std::thread::hardware_concurrency();
    for (const bool oneRenderThread : {false, true}) {
        const auto [serial, parallel] =
            Compare(QStringList{"-j", "1"} + drawing, QStringList{"-j", "8"} + drawing, rounds, oneRenderThread);
        std::printf("64 scripts of 50 frames on %u cores%s: -j 1 %.3f s, -j 8 %.3f s", cores,
                    oneRenderThread ? ", renderer on one thread" : "", serial, parallel);
        if (cores >= 8)
            std::printf(", speed-up %.2f (target at least 6)\n", serial / parallel);
        else
            std::printf(", speed-up not reported below 8 cores\n");
    }

    const QString part = folder.filePath(QStringLiteral("part.obj"));
    if (!KovaBench::WritePart(part.toStdString(), 1000, 500)) {
        std::fprintf(stderr, "bench_workers: cannot write %s\n", part.toUtf8().constData());
        return 1;
    }
    const QStringList withScene = WriteScripts(folder, QStringLiteral("scene"), 1,
                                               "test('frame', function () { Viewer.Display(); });\n");
    const QStringList opening = WriteScripts(
        folder, QStringLiteral("open"), 1,
        QStringLiteral("test('frame', function () { Viewer.Open(%1); Viewer.Display(); });\n")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{part}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))
            .toUtf8());
    const auto [viewerOpen, sceneOption] =
        Compare(opening, QStringList{"--scene", part} + withScene, rounds);
    std::printf("one script on a part of 1,000,000 triangles: Viewer.Open %.3f s, --scene %.3f s, ratio %.3f "
                "(target at most 1.05)\n",
                viewerOpen, sceneOption, sceneOption / viewerOpen);
    return 0;
}
