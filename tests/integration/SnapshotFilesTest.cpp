// What happens to a snapshot's files when they cannot be written, through the binary: the test
// fails with the write error (terminal and JUnit), an old baseline stays whole, and one script's
// checks never share a name or a file.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs `script` with sh in `folder`, kova-script's path as $K.
KovaRun RunShell(const QString& folder, const QString& script)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Setting a process environment replaces the inherited one, so the system's is copied first
    // and K added to it: without its PATH, sh might not find prlimit, unshare and the other tools
    // the scripts call.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("K"), QStringLiteral(KOVA_SCRIPT_EXECUTABLE));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    KovaRun run;
    // Four minutes, as QProcess by itself would stop waiting after 30 seconds. A run that takes
    // longer is killed and waited for, so that no live child is left when `process` is destroyed.
    // ADD_FAILURE records the failure and goes on, which FAIL cannot do in a function that returns
    // a value; the caller then gets a KovaRun that was never filled in.
    if (!process.waitForStarted() || !process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "sh -c " << script.toStdString() << " did not finish";
        return run;
    }
    // After a crash exitCode() has no meaning, so -1 is reported, which cannot be taken for the 1
    // the callers expect of a run with a failed test.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(SnapshotFiles, ABaselineThatCannotBeWrittenFailsTheTest)
{
    ScratchDir scratch;
    scratch.Write("a.js", "test('v', function () { snapshot.value('v', 1); });\n");
    // A folder at the baseline's own path makes the write fail for root too, whom a permission bit
    // would not stop.
    ASSERT_TRUE(QDir().mkpath(scratch.Path("a.js.snapshots/v.json")));
    const KovaRun run = RunKova({"-u", "--junit", "j.xml", "a.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The same text is looked for in the terminal output and in the JUnit file, so the two cannot
    // drift apart unnoticed.
    const std::string failure = "snapshot.value v: cannot write a.js.snapshots/v.json: Is a directory";
    EXPECT_TRUE(Contains(run.out, "not ok - a.js \u203a v: " + failure + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "0 passed, 1 failed")) << run.out;
    // An "updated:" line here would claim a baseline that was not written.
    EXPECT_FALSE(Contains(run.out, "updated:")) << run.out;
    const std::string junit = scratch.Read("j.xml");
    EXPECT_TRUE(Contains(junit, "failures=\"1\"")) << junit;
    EXPECT_TRUE(Contains(junit, failure)) << junit;

    // The snapshots folder a file: the same, in process too.
    QDir(scratch.Path("a.js.snapshots")).removeRecursively();
    // The folder has to be gone before this write, as the file takes its exact path; the run then
    // finds no folder to put v.json in and cannot make one.
    scratch.Write("a.js.snapshots", "not a folder");
    // The message is checked only up to "cannot ", so the rest of its wording is left open for
    // both ways of running.
    for (const QStringList& how : {QStringList{}, QStringList{"--in-process"}}) {
        const KovaRun file = RunKova(how + QStringList{"-u", "a.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(file.exitCode, 1) << file.out << file.err;
        EXPECT_TRUE(Contains(file.out, "not ok - a.js") && Contains(file.out, "snapshot.value v: cannot "))
            << how.join(' ').toStdString() << "\n" << file.out;
    }
}

// A file size limit (SIGXFSZ ignored, as a full disk would fail): the result is not written,
// and the message does not say it was; no temporary file is left.
TEST(SnapshotFiles, AResultThatCannotBeWrittenIsNotClaimed)
{
    ScratchDir scratch;
    // The numbers 0 to 4999 have 10 + 180 + 2700 + 16000 = 18890 digits before any comma, well
    // past the limit of 8192 bytes set below.
    scratch.Write("b.js", "test('big', function () {\n"
                          "    var a = []; for (var i = 0; i < 5000; ++i) a.push(i);\n"
                          "    snapshot.value('big', a);\n"
                          "});\n");
    // An ignored signal stays ignored across exec, so the write that passes the limit returns an
    // error instead of killing the process. Both execs replace the process in place, so the exit
    // code RunShell reads is kova-script's own.
    const KovaRun run = RunShell(scratch.Path("."), "trap '' XFSZ; exec prlimit --fsize=8192 \"$K\" --junit j.xml b.js");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // Without -u the run tries to keep the actual value; the message has to give the write error
    // and still say that there is no baseline.
    const std::string failure = "snapshot.value big: cannot write kova-results/b.js/big-actual.json: File too large; "
                                "no baseline big.json yet; run with --update-snapshots to record one";
    EXPECT_TRUE(Contains(run.out, "not ok - b.js:3 \u203a big: " + failure + "\n")) << run.out;
    EXPECT_FALSE(Contains(run.out, "wrote the actual one")) << run.out;
    // The limit holds for each file by itself, so the short JUnit file can still be written.
    EXPECT_TRUE(Contains(scratch.Read("j.xml"), failure));
    // Hidden entries are listed too, so a temporary file with a leading dot would be found.
    EXPECT_TRUE(QDir(scratch.Path("kova-results/b.js")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(SnapshotFiles, ANameTooLongForItsFilesIsRefused)
{
    ScratchDir scratch;
    // The longest ending, "-expected.counts.json", has 21 characters: 234 + 21 = 255 just fits,
    // 235 + 21 = 256 does not.
    const std::string fits(234, 'n');
    const std::string tooLong(235, 'n');
    scratch.Write("long.js", QByteArray::fromStdString("test('fits', function () { snapshot.value('" + fits + "', 1); });\n"
                                                       "test('long', function () { snapshot.value('" + tooLong + "', 1); });\n"));
    const KovaRun run = RunKova({"-u", "long.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "ok - long.js \u203a fits")) << run.out;
    // The limit is the same for every kind of check here: snapshot.value is refused because of the
    // counts ending, though its own files end in the shorter .json.
    EXPECT_TRUE(Contains(run.out, "snapshot.value: snapshot name '" + tooLong +
                                      "' is 235 bytes long: its longest file, NAME-expected.counts.json, would pass the "
                                      "file system's limit of 255 bytes for a file name; use at most 234 bytes"))
        << run.out;
}

TEST(SnapshotFiles, OneScriptsChecksShareNoNameAndNoFile)
{
    ScratchDir scratch;
    // Two clashes: tests a and b use one name twice, while c and d use different names that lead
    // to one file, since snapshot.value adds .json to x.counts and snapshot.counts adds
    // .counts.json to x.
    scratch.Write("t.js", "test('a', function () { snapshot.value('twice', 1); });\n"
                          "test('b', function () { snapshot.value('twice', 2); });\n"
                          "test('c', function () { snapshot.value('x.counts', 1); });\n"
                          "test('d', function () {\n"
                          "    Debug.SetRendererReportMode(true);\n"
                          "    Viewer.Display();\n"
                          "    snapshot.counts('x');\n"
                          "});\n");
    const KovaRun run = RunKova({"--size", "64x64", "-u", "t.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The second use is the one that fails, and its message gives the lines of both.
    EXPECT_TRUE(Contains(run.out, "not ok - t.js:2 \u203a b: snapshot.value twice: the snapshot name 'twice' is used "
                                  "twice in this script: lines 1 and 2\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "not ok - t.js:7 \u203a d: snapshot.counts x: its file x.counts.json is also the "
                                  "file of snapshot.value x.counts in this script: lines 3 and 7; give each snapshot "
                                  "a name of its own\n"))
        << run.out;
    // The second check's value was 2; had it been recorded before the clash was found, -u would
    // have left "2" here.
    EXPECT_EQ(scratch.Read("t.js.snapshots/twice.json"), "1\n") << "the first use's baseline stands";
}

// A full disk for real (a small tmpfs, in a mount namespace of the run's own) under a snapshots
// folder that takes no new file from the user: -u refuses, and the old baseline stays whole.
TEST(SnapshotFiles, UpdatingOnAFullDiskKeepsTheOldBaselineWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a tmpfs mount in a private mount namespace, run as another user";
    ScratchDir scratch;
    // The run below switches to user 65534, who must be able to enter this folder and read the
    // script, but not write here.
    ASSERT_EQ(chmod(QFile::encodeName(scratch.Path(".")).constData(), 0755), 0);
    // The new value is more than 100 KB: 88890 digits and 19999 commas.
    scratch.Write("part.js", "test('v', function () {\n"
                             "    var a = []; for (var i = 0; i < 20000; ++i) a.push(i);\n"
                             "    snapshot.value('v', a);\n"
                             "});\n");
    // The old baseline is 1 + 4000 + 3999 + 2 = 8002 bytes, so it takes two blocks of 4 KB.
    // Writing the new value straight over it would fit the first 8192 bytes and then fail, with
    // the old content lost.
    QByteArray old = "[";
    for (int i = 0; i < 4000; ++i)
        old += i == 0 ? "7" : ",7";
    old += "]\n";
    // This copy stays outside the small disk as the reference that cmp reads at the end.
    scratch.Write("old.json", old);
    ASSERT_TRUE(QDir().mkpath(scratch.Path("part.js.snapshots")));
    // The order matters: the baseline is copied before dd fills the disk, or there would be no
    // room for it. dd ends with an error once the disk is full, hence the `true` that keeps the &&
    // chain going. The folder belongs to root with mode 0755, so user 65534 can write to v.json,
    // which chown gives him, but can make no file beside it. The exit code is saved before cmp
    // runs and returned last.
    const KovaRun run = RunShell(
        scratch.Path("."),
        "exec unshare -m sh -c '"
        "mount --make-rprivate / && mount -t tmpfs -o size=256k,mode=0755 tmpfs part.js.snapshots && "
        "cp old.json part.js.snapshots/v.json && chown 65534:65534 part.js.snapshots/v.json && "
        "{ dd if=/dev/zero of=part.js.snapshots/filler bs=4k 2>/dev/null; true; } && "
        "setpriv --reuid=65534 --regid=65534 --clear-groups \"$K\" -u part.js; status=$?; "
        "cmp -s old.json part.js.snapshots/v.json && echo baseline-kept; exit $status'");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "not ok - part.js \u203a v: snapshot.value v: cannot write part.js.snapshots/v.json: "
                                  "No space left on device"))
        << run.out << run.err;
    // The shell prints this line only if cmp found the two files equal byte for byte.
    EXPECT_TRUE(Contains(run.out, "baseline-kept\n")) << run.out;
}

// The HTML report shows the images its checks made, not what the results folder holds at the
// end: here the script itself writes over its actual image before the run ends, as another run
// sharing the folder would.
TEST(SnapshotFiles, TheReportShowsItsOwnChecksImages)
{
    ScratchDir scratch;
    const QStringList small = {"--in-process", "--size", "64x48"};
    scratch.Write("v.js", "test('front', function () { Viewer.Display(); snapshot.image('front'); });\n");
    ASSERT_EQ(RunKova(small + QStringList{"-u", "v.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);
    // Hiding body 1 makes the first test fail against the recorded image, which keeps an expected,
    // an actual and a diff image. The second test then writes a scene graph report to the path of
    // that actual image.
    scratch.Write("v.js", "test('front', function () { Viewer.SetBodyVisible(1, false); Viewer.Display();\n"
                          "    snapshot.image('front'); });\n"
                          "test('overwrite', function () {\n"
                          "    Debug.GetSceneGraphReport('kova-results/v.js/front-actual.png'); });\n");
    const KovaRun run = RunKova(small + QStringList{"--html", "report", "v.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // rfind with position 0 asks whether the text starts with the prefix. This shows that the
    // overwrite did happen; without it the checks below would prove nothing.
    EXPECT_EQ(scratch.Read("kova-results/v.js/front-actual.png").rfind("<!DOCTYPE", 0), 0u);
    const QStringList images = QDir(scratch.Path("report/images")).entryList({"*.png"}, QDir::Files);
    // Expected, actual and diff, one file each.
    ASSERT_EQ(images.size(), 3) << images.join(' ').toStdString();
    // The eight bytes are the PNG signature. A report that copied the actual image at the end of
    // the run would have the text of the scene graph report here.
    for (const QString& image : images)
        EXPECT_EQ(scratch.Read("report/images/" + image).rfind("\x89PNG\r\n\x1a\n", 0), 0u) << image.toStdString();
}

} // namespace
