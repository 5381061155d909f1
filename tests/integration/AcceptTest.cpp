// `kova-script accept RESULTS_DIR`: a failing CI-like run's results folder, copied away as an
// artifact, taken as the new baselines without running again; results of another checkout, or
// broken ones, refused with nothing written.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

std::string ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
}

// Every file below the folder with its bytes, to show that nothing changed.
std::map<QString, std::string> Contents(const QString& folder)
{
    std::map<QString, std::string> contents;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        contents[QDir(folder).relativeFilePath(path)] = ReadBytes(path);
    }
    return contents;
}

// Copies a folder's files (the CI artifact a user downloads) to `to`.
void CopyFolder(const QString& from, const QString& to)
{
    for (QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
    }
}

// Writes a file, making its folders.
void Write(const ScratchDir& folder, const QString& name, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder.Path(name)).path()));
    folder.Write(name, content);
}

const QByteArray Checks = "test('front', function () { snapshot.image('front'); });\n"
                          "test('tree', function () { Viewer.SetBodyVisible(2, hidden); snapshot.sceneGraph('tree'); });\n"
                          "test('v', function () { snapshot.value('v', hidden); });\n";

void WriteSuite(const ScratchDir& checkout, bool hidden)
{
    Write(checkout, "tests/part.js", "var hidden = " + QByteArray(hidden ? "true" : "false") + ";\n" + Checks);
    Write(checkout, "tests/other.js", "test('w', function () { snapshot.value('w', " +
                                         QByteArray(hidden ? "2" : "1") + "); });\n");
}

TEST(Accept, AFailingRunsResultsBecomeTheBaselinesAndTheNextRunPasses)
{
    ScratchDir checkout;
    WriteSuite(checkout, false);
    const QStringList suite = {"--size", "64x48", "tests/part.js", "tests/other.js"};
    ASSERT_EQ(RunKova(QStringList{"-u"} + suite, QByteArray(), checkout.Path(".")).exitCode, 0);
    // The "CI" run: another frame size and a changed scene fail every check.
    WriteSuite(checkout, true);
    ScratchDir artifact;
    const KovaRun ci = RunKova(QStringList{"--size", "48x40", "--html", artifact.Path("report")} + suite.mid(2),
                               QByteArray(), checkout.Path("."));
    ASSERT_EQ(ci.exitCode, 1) << ci.out;
    CopyFolder(checkout.Path("kova-results"), artifact.Path("ci"));

    // The HTML report gives each mismatch the one command that accepts it; run as it reads
    // (here without a shell: its one quoted word unquoted), it accepts that one.
    const std::string html = ReadBytes(artifact.Path("report/index.html"));
    const char* const commands[] = {
        "kova-script accept kova-results -g &#39;^tests/part\\.js\\.snapshots/front\\.png$&#39;",
        "kova-script accept kova-results -g &#39;^tests/part\\.js\\.snapshots/tree\\.xml$&#39;",
        "kova-script accept kova-results -g &#39;^tests/part\\.js\\.snapshots/v\\.json$&#39;",
        "kova-script accept kova-results -g &#39;^tests/other\\.js\\.snapshots/w\\.json$&#39;",
    };
    for (const char* command : commands)
        EXPECT_NE(html.find(std::string("<div class=\"accept\">accept it: <code>") + command + "</code></div>"),
                  std::string::npos)
            << command;
    const KovaRun one = RunKova({"accept", "kova-results", "-g", "^tests/other\\.js\\.snapshots/w\\.json$"},
                                QByteArray(), checkout.Path("."));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, "updated: tests/other.js.snapshots/w.json\nupdated 1 snapshots\n");
    ASSERT_TRUE(QDir(checkout.Path("kova-results")).removeRecursively());
    EXPECT_EQ(checkout.Read("tests/other.js.snapshots/w.json"), "2\n");
    EXPECT_EQ(checkout.Read("tests/part.js.snapshots/v.json"), "false\n");

    const KovaRun all = RunKova({"accept", artifact.Path("ci")}, QByteArray(), checkout.Path("."));
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, "updated: tests/other.js.snapshots/w.json\n"
                       "updated: tests/part.js.snapshots/front.png\n"
                       "updated: tests/part.js.snapshots/tree.xml\n"
                       "updated: tests/part.js.snapshots/v.json\n"
                       "updated 4 snapshots\n");
    EXPECT_EQ(ReadBytes(checkout.Path("tests/part.js.snapshots/front.png")),
              ReadBytes(artifact.Path("ci/tests/part.js/front-actual.png")));
    // The expected and diff files are results, not baselines; nothing else appeared.
    const std::map<QString, std::string> baselines = Contents(checkout.Path("tests"));
    EXPECT_EQ(baselines.size(), 6u);  // two scripts, four baselines
    EXPECT_FALSE(QFileInfo::exists(checkout.Path("kova-results")));

    const KovaRun next = RunKova(QStringList{"--size", "48x40"} + suite.mid(2), QByteArray(), checkout.Path("."));
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(WithoutDurations(next.out), "ok - tests/part.js \u203a front (ms)\nok - tests/part.js \u203a tree (ms)\n"
                                          "ok - tests/part.js \u203a v (ms)\nok - tests/other.js \u203a w (ms)\n"
                                          "4 passed, 0 failed\n");
}

// Baselines under a path template with the renderer in it go back where the run placed them,
// from its results folder and from the images folder of the report merged from its blob.
TEST(Accept, BaselinesGoWhereTheRunPlacedThemAlsoFromAMergedReport)
{
    ScratchDir checkout;
    const QStringList placed = {"--snapshot-path-template", "{scriptDir}/baselines/{renderer}/{name}.{ext}",
                                "tests/part.js"};
    WriteSuite(checkout, false);
    ASSERT_EQ(RunKova(QStringList{"-u", "--size", "64x48"} + placed, QByteArray(), checkout.Path(".")).exitCode, 0);
    const QStringList renderers = QDir(checkout.Path("tests/baselines")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(renderers.size(), 1);
    const std::string baselines = "tests/baselines/" + renderers.front().toStdString() + "/";
    const std::map<QString, std::string> recorded = Contents(checkout.Path("tests"));

    // The CI run, at another size, fails each check, keeping its results and a blob; the blob's
    // merged report copies its actual image.
    WriteSuite(checkout, true);
    ScratchDir artifact;
    const QString blob = artifact.Path("ci.blob");
    const QStringList ci = QStringList{"--size", "48x40"} + placed;
    ASSERT_EQ(RunKova(QStringList{"--blob", blob} + ci, QByteArray(), checkout.Path(".")).exitCode, 1);
    CopyFolder(checkout.Path("kova-results"), artifact.Path("ci"));
    ASSERT_TRUE(QDir(checkout.Path("kova-results")).removeRecursively());
    const KovaRun merged = RunKova({"merge-reports", "--html", artifact.Path("merged"), blob}, QByteArray(),
                                   checkout.Path("."));
    ASSERT_EQ(merged.exitCode, 1) << merged.err;

    const KovaRun fromImages = RunKova({"accept", artifact.Path("merged/images")}, QByteArray(), checkout.Path("."));
    EXPECT_EQ(fromImages.exitCode, 0) << fromImages.err;
    EXPECT_EQ(fromImages.out, "updated: " + baselines + "front.png\nupdated 1 snapshots\n");
    EXPECT_EQ(ReadBytes(checkout.Path(QString::fromStdString(baselines + "front.png"))),
              ReadBytes(artifact.Path("ci/tests/part.js/front-actual.png")));

    const KovaRun fromResults = RunKova({"accept", artifact.Path("ci")}, QByteArray(), checkout.Path("."));
    EXPECT_EQ(fromResults.exitCode, 0) << fromResults.err;
    EXPECT_EQ(fromResults.out, "updated: " + baselines + "front.png\nupdated: " + baselines + "tree.xml\nupdated: " +
                                   baselines + "v.json\nupdated 3 snapshots\n");
    // Only the placed baselines changed: nothing was written in the default layout.
    std::map<QString, std::string> now = Contents(checkout.Path("tests"));
    EXPECT_EQ(now.size(), recorded.size());
    EXPECT_FALSE(QFileInfo::exists(checkout.Path("tests/part.js.snapshots")));
    const KovaRun next = RunKova(ci, QByteArray(), checkout.Path("."));
    EXPECT_EQ(next.exitCode, 0) << next.out;
}

TEST(Accept, ResultsOfAnotherCheckoutOrBrokenOnesAreRefusedAndNothingIsWritten)
{
    ScratchDir checkout;
    ScratchDir elsewhere;
    Write(checkout, "tests/part.js", "test('v', function () { snapshot.value('v', 1); });\n");
    Write(checkout, "tests/part.js.snapshots/v.json", "0\n");
    // A script whose baseline folder leads out of the checkout.
    Write(checkout, "tests/linked.js", "test('v', function () { snapshot.value('v', 1); });\n");
    ASSERT_TRUE(QFile::link(elsewhere.Path("."), checkout.Path("tests/linked.js.snapshots")));
    ScratchDir results;
    Write(results, "ci/tests/part.js/v-actual.json", "1\n");
    Write(results, "ci/tests/part.js/v-expected.json", "0\n");
    Write(results, "ci/tests/part.js/front-actual.png", "not a PNG");
    Write(results, "ci/tests/linked.js/v-actual.json", "1\n");
    Write(results, "ci/lib/gone.js/w-actual.json", "2\n");
    const std::map<QString, std::string> before = Contents(checkout.Path("."));

    const KovaRun refused = RunKova({"accept", results.Path("ci")}, QByteArray(), checkout.Path("."));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    const std::string root = QDir(checkout.Path(".")).canonicalPath().toStdString();
    const std::string ci = results.Path("ci").toStdString();
    EXPECT_EQ(refused.err, "kova-script: accept: nothing written; refused 3 of 4 results:\n"
                           "  " + ci + "/lib/gone.js/w-actual.json: its script lib/gone.js is not in this checkout (" +
                               root + ")\n"
                           "  " + ci + "/tests/linked.js/v-actual.json: its baseline tests/linked.js.snapshots/v.json "
                           "lies outside this checkout (" + root + ")\n"
                           "  " + ci + "/tests/part.js/front-actual.png: not a readable PNG file (Not a PNG file)\n")
        << refused.err;
    EXPECT_EQ(Contents(checkout.Path(".")), before);
    EXPECT_TRUE(QDir(elsewhere.Path(".")).isEmpty());

    // Left out by -g, the refused ones do not stop the rest.
    const KovaRun kept = RunKova({"accept", results.Path("ci"), "-g", "^tests/part\\.js\\.snapshots/v\\."},
                                 QByteArray(), checkout.Path("."));
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.out, "updated: tests/part.js.snapshots/v.json\nupdated 1 snapshots\n");
    EXPECT_EQ(checkout.Read("tests/part.js.snapshots/v.json"), "1\n");

    for (const QStringList& arguments :
         {QStringList{"accept"}, QStringList{"accept", "a", "b"}, QStringList{"accept", "a", "-g", "("},
          QStringList{"accept", "--update", "a"}}) {
        const KovaRun usage = RunKova(arguments, QByteArray(), checkout.Path("."));
        EXPECT_EQ(usage.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(usage.err.rfind("kova-script: accept: ", 0), 0u) << usage.err;
    }
    const KovaRun missing = RunKova({"accept", "no-such-folder"}, QByteArray(), checkout.Path("."));
    EXPECT_EQ(missing.err, "kova-script: accept: 'no-such-folder' is not a results folder: no such folder\n");
}

} // namespace
