// The command line: help, version, usage errors, plug-in and scene failures, --list.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A failure that stops kova-script before any script runs: status 2, nothing on standard
// output, one line on standard error naming the cause.
void ExpectStartFailure(const KovaRun& run, const std::string& mention)
{
    // Status 2 keeps a run that could not start apart from status 1, which a failed check gives.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const QStringList lines = Lines(run.err);
    // The next line reads lines[0], so an empty error output must stop here. ASSERT leaves just
    // this helper: the calling test goes on with its next case.
    ASSERT_EQ(lines.size(), 1) << run.err;
    EXPECT_TRUE(lines[0].startsWith("kova-script: ")) << run.err;
    EXPECT_NE(run.err.find(mention), std::string::npos) << run.err;
}

TEST(CommandLine, HelpAndVersionExitZero)
{
    const KovaRun help = RunKova({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks that the help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: kova-script [options] SCRIPT.js...\n", 0), 0u) << help.out;
    for (const char* option : {"--scene FILE", "--plugin PATH", "--size WxH", "--junit FILE", "--list", "-e CODE", "-i"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    // The project's version first, then what it runs with: Qt, Assimp and the renderer of a real
    // context.
    const KovaRun version = RunKova({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
    const QStringList lines = Lines(version.out);
    ASSERT_EQ(lines.size(), 4) << version.out;
    EXPECT_EQ(lines[0], "kova-script " KOVA_PROJECT_VERSION);
    // qVersion() is the Qt that the test process runs with, so the check needs kova-script to load
    // the same one. The space after the number keeps a longer version from passing as a match.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Qt %1 ").arg(qVersion()))) << version.out;
    EXPECT_TRUE(QRegularExpression("^Assimp [0-9]+\\.[0-9]+\\.[0-9]+$").match(lines[2]).hasMatch()) << version.out;
    // The pattern has no end anchor, because drivers add text of their own after the OpenGL
    // version number.
    EXPECT_TRUE(QRegularExpression("^Renderer .+, OpenGL [0-9]+\\.[0-9]+").match(lines[3]).hasMatch()) << version.out;
}

// One wrong command line and the text its error must contain. The text is searched for anywhere in
// the line, so it can leave out the program's name and any hint that follows.
struct UsageCase {
    const char* name;
    QStringList arguments;
    std::string mention;
};

TEST(CommandLine, UsageErrorsExitTwoWithOneLine)
{
    // The rows about options also pass -e 1, so there is something to run and the option alone can
    // be the cause. An option may lack its value in two ways: it stands last, as --scene does, or
    // has nothing after the equals sign, as --junit= does. The memory limit of 16777217 is one
    // above the highest value accepted.
    const UsageCase cases[] = {
        {"unknown option", {"--bogus", "-e", "1"}, "unknown option '--bogus'"},
        {"option without its value", {"-e", "1", "--scene"}, "option --scene needs a value"},
        {"empty value", {"--junit=", "-e", "1"}, "option --junit needs a value"},
        {"size without x", {"--size", "640", "-e", "1"}, "--size expects WIDTHxHEIGHT"},
        {"size of zero", {"--size", "0x480", "-e", "1"}, "--size expects WIDTHxHEIGHT"},
        {"size too large", {"--size", "9000x10", "-e", "1"}, "--size expects WIDTHxHEIGHT"},
        {"nothing to run", {}, "no script given"},
        {"missing script file", {"/nonexistent/check.js"}, "cannot read script '/nonexistent/check.js'"},
        {"load time limit not a number", {"--load-timeout", "soon", "-e", "1"},
         "--load-timeout expects a whole number from 0 to 86400, got 'soon'"},
        {"load memory limit too large", {"--load-memory-limit", "16777217", "-e", "1"},
         "--load-memory-limit expects a whole number from 0 to 16777216, got '16777217'"},
    };
    for (const UsageCase& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectStartFailure(RunKova(row.arguments), row.mention);
    }
}

TEST(CommandLine, PluginThatCannotBeLoadedExitsTwo)
{
    // A path that does not exist fails in the loading itself, and the message must still name the
    // file asked for.
    ExpectStartFailure(RunKova({"--plugin", "/nonexistent/libKovaNothing.so", "-e", "print(1)"}),
                       "/nonexistent/libKovaNothing.so");
    // A real library that is not a plug-in: it has no entry function.
    ExpectStartFailure(RunKova({"--plugin", KOVA_OTHER_LIBRARY, "-e", "print(1)"}), KOVA_OTHER_LIBRARY);
}

TEST(CommandLine, SceneThatCannotBeLoadedExitsTwo)
{
    // Two different failures: a file that is not there, and one that exists but holds no mesh.
    // Both must name the path as it was given.
    ExpectStartFailure(RunKova({"--scene", "/nonexistent/part.obj", "-e", "print(1)"}), "/nonexistent/part.obj");
    const QString garbage = Fixture("not_a_mesh.obj");
    ExpectStartFailure(RunKova({"--scene", garbage, "-e", "print(1)"}), garbage.toStdString());
    // The scene loader's limits are kova-script's options: no loader process fits in 1 MB.
    const QString scene = Fixture("cube_and_tetrahedron.obj");
    // The tests of the command bindings run on this same fixture without the limit, so the limit
    // is what makes it fail here. The message has to name the memory limit and not blame the file.
    ExpectStartFailure(RunKova({"--load-memory-limit", "1", "--scene", scene, "-e", "print(1)"}),
                       "cannot load scene '" + scene.toStdString() + "': loading used more than 1 MB of memory");
}

TEST(CommandLine, ExplicitPluginReplacesTheDefault)
{
    // A plug-in loaded a second time finds its namespace taken and stops the start. With the
    // default one loaded besides the named one, this run would therefore end with status 2 instead
    // of printing "function".
    const KovaRun run = RunKova({"--plugin", KOVA_PLUGIN_LIBRARY, "-e", "print(typeof Debug.SetRenderTimeReport)"});
    EXPECT_EQ(run.out, "function\n1 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0);
}

// The default plug-in is looked for beside the executable first, then in the plug-in folder of
// the installed layout, only ever relative to the executable. A library of the right name that
// is not the plug-in shows which one was taken.
// Puts the script engine library where a copy of kova-script at `executable` looks for it.
void CopyEngineBeside(const ScratchDir& scratch, const QString& executable)
{
    // cleanPath folds any ".." steps as text, so it works before the folder exists; a canonical
    // path would be empty for a missing folder.
    const QString folder = QDir::cleanPath(QFileInfo(scratch.Path(executable)).path() +
                                           QStringLiteral("/" KOVA_ENGINE_FOLDER_FROM_EXECUTABLE));
    ASSERT_TRUE(QDir().mkpath(folder));
    // QFile::copy makes no folders and does not overwrite, so it needs the mkpath above and a
    // target that is not there yet.
    ASSERT_TRUE(QFile::copy(KOVA_ENGINE_LIBRARY, folder + "/" + QFileInfo(KOVA_ENGINE_LIBRARY).fileName()));
}

// Without its engine library kova-script runs no script, and says which file it missed; what
// needs no engine still works.
TEST(CommandLine, AMissingScriptEngineLibraryIsNamed)
{
    // The copied executable gets no engine library beside it: CopyEngineBeside is left out on
    // purpose.
    ScratchDir scratch;
    ASSERT_TRUE(QDir().mkpath(scratch.Path("bin")));
    ASSERT_TRUE(QFile::copy(KOVA_SCRIPT_EXECUTABLE, scratch.Path("bin/kova-script")));
    // The path is built by the same rule as in CopyEngineBeside, so the error must name the exact
    // place where the library would have been found.
    const QString engine = QDir::cleanPath(scratch.Path("bin/" KOVA_ENGINE_FOLDER_FROM_EXECUTABLE "/") +
                                           QFileInfo(KOVA_ENGINE_LIBRARY).fileName());
    // The engine is needed on three different ways through the program: the normal run, the run
    // inside the one process, and --list, which runs no script. Each must stop with the same
    // message.
    for (const QStringList& arguments : {QStringList{"-e", "print(1)"}, QStringList{"--in-process", "-e", "print(1)"},
                                         QStringList{"--list"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(scratch.Path("bin/kova-script"), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The text after the last colon is the system's own reason and is not compared, as its
        // wording can differ between systems.
        EXPECT_TRUE(err.startsWith("kova-script: cannot load the script engine '" + engine + "': ")) << err.toStdString();
    }
    // Help must work in the same folder, still without the library. This holds because the engine
    // is loaded when it is needed; were it linked in the usual way, the process could fail before
    // it read its options.
    QProcess help;
    help.start(scratch.Path("bin/kova-script"), {"--help"});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_EQ(help.exitCode(), 0);
}

TEST(CommandLine, DefaultPluginIsFoundBesideTheExecutableThenInThePluginFolder)
{
    struct Layout {
        const char* name;
        QString executable;
        QString plugin;
    };
    const QString pluginFolder = QDir::cleanPath(QStringLiteral("bin/" KOVA_PLUGIN_FOLDER_FROM_EXECUTABLE));
    // Each row puts the library in one of the two places and leaves the other empty, so the path
    // in the error shows that this place was searched.
    const Layout layouts[] = {
        {"beside", "bin/kova-script", "bin/libKovaDebugScriptStrongCommands.so"},
        {"plug-in folder", "bin/kova-script", pluginFolder + "/libKovaDebugScriptStrongCommands.so"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ScratchDir scratch;
        ASSERT_TRUE(QDir().mkpath(scratch.Path("bin")));
        ASSERT_TRUE(QDir().mkpath(scratch.Path(pluginFolder)));
        ASSERT_TRUE(QFile::copy(KOVA_SCRIPT_EXECUTABLE, scratch.Path(layout.executable)));
        // Without the engine the run would stop at the missing script engine, also with status 2,
        // and the search for the plug-in would not be what is tested.
        CopyEngineBeside(scratch, layout.executable);
        ASSERT_TRUE(QFile::copy(KOVA_OTHER_LIBRARY, scratch.Path(layout.plugin)));
        QProcess process;
        process.start(scratch.Path(layout.executable), {"-e", "print(1)"});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The canonical path has symbolic links resolved, which matters where the temporary folder
        // is reached through one. It can be taken only once the file exists, hence after the copy.
        EXPECT_TRUE(err.contains(QFileInfo(scratch.Path(layout.plugin)).canonicalFilePath())) << err.toStdString();
    }
}

// Lines of --list between "Debug" and the next blank line.
QStringList DebugListing(const std::string& out)
{
    const QStringList lines = Lines(out);
    QStringList listing;
    bool inDebug = false;
    for (const QString& line : lines) {
        if (line.startsWith("Debug  (")) {
            inDebug = true;
            continue;
        }
        // Blank lines before the Debug heading are passed over, because inDebug is still false
        // there; the first one after it ends the section and keeps the host's own functions out.
        if (inDebug && line.isEmpty())
            break;
        if (inDebug)
            listing << line;
    }
    // The heading itself is left out. Without one the list is empty, and the comparison of names
    // in the test below fails.
    return listing;
}

TEST(CommandLine, ListShowsEveryCommandWithArgumentsReturnTypeAndDescription)
{
    const KovaRun run = RunKova({"--list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Debug  (module Debug_ScriptStrongCommands: Debug_ScriptStrongCommands module)\n"),
              std::string::npos)
        << run.out;

    const QStringList listing = DebugListing(run.out);
    QStringList names;
    // A signature has exactly two spaces before its name, while descriptions and options lines
    // have six. "  GetRendererReport() -> int[]" gives GetRendererReport; "      Gets a rendering
    // report" has a space where the name must begin and gives nothing.
    static const QRegularExpression signature(QStringLiteral("^  (\\w+)\\("));
    for (const QString& line : listing) {
        const QRegularExpressionMatch match = signature.match(line);
        if (match.hasMatch())
            names << match.captured(1);
    }
    const QStringList registrationOrder = {
        "CheckCameraPosition", "SetRendererReportMode", "ClearRenderReport", "CompareSceneGraphReport",
        "GetSceneGraphReport", "GetRendererReport", "CheckRendererReport", "HighlightEntity",
        "testRenderPerformance", "SetEnableTreeView", "GetRenderTimeReport", "SetRenderTimeReport"};
    // Comparing whole lists also catches a command that is extra, missing or out of order. A
    // command added to the plug-in has to be added above at the place where it is registered.
    EXPECT_EQ(names, registrationOrder) << run.out;

    // Each signature line is followed by the description line.
    const QStringList expected[] = {
        {"  CheckCameraPosition(positionX: double, positionY: double, positionZ: double, targetX: double, "
         "targetY: double, targetZ: double, upX: double, upY: double, upZ: double) -> bool",
         "      Checks the camera position against an input position"},
        {"  CheckRendererReport(newBodies: int, newFaces: int, newEdges: int, newVertices: int, deletedBodies: int, "
         "deletedFaces: int, deletedEdges: int, deletedVertices: int, unchangedBodies: int, unchangedFaces: int, "
         "unchangedEdges: int, unchangedVertices: int) -> bool",
         "      Compare contents of renderer report with input, error if any difference."},
        {"  GetSceneGraphReport([Filepath: string]) -> string",
         "      Returns an XML Report describing the scene graph. You can also specify the path to save the XML "
         "report to."},
        {"  GetRendererReport() -> int[]", "      Gets a rendering report"},
        {"  testRenderPerformance() -> double", "      Tests rendering performance and measures FPS"},
        {"  SetRenderTimeReport(on: bool) -> undefined", "      Turns render time reporting on or off"},
        {"  CompareSceneGraphReport(basefile: string, highlightedfile: string) -> bool",
         "      Returns a string stating the difference between two string files."},
    };
    for (const QStringList& entry : expected) {
        // indexOf compares whole lines, so argument names, types, brackets and return type must
        // match exactly. The two ASSERTs keep the read of the following line inside the list.
        const int at = listing.indexOf(entry[0]);
        ASSERT_GE(at, 0) << entry[0].toStdString() << "\n" << run.out;
        ASSERT_LT(at + 1, listing.size());
        EXPECT_EQ(listing[at + 1], entry[1]);
    }
    // The one command with an optional input shows its options form.
    const int options = listing.indexOf("      options form: Filepath (The filepath to save the XML report to)");
    // The options line comes third in its entry, after the signature and the description, so the
    // signature is at options - 2. A missing line gives -1 and is caught by the same check.
    ASSERT_GE(options, 2) << run.out;
    EXPECT_TRUE(listing[options - 2].startsWith("  GetSceneGraphReport(")) << run.out;
    EXPECT_EQ(listing.filter("options form").size(), 1) << run.out;
    // The host's own namespace is listed too.
    EXPECT_NE(run.out.find("\n  SetCamera(px: number, py: number, pz: number, tx: number, ty: number, tz: number, "
                           "ux: number, uy: number, uz: number) -> undefined\n"),
              std::string::npos);
}

// KOVA_SCRIPT_OPTIONS: options for every run of a shell or a CTest run, before the command
// line's own.
TEST(CommandLine, OptionsFromTheEnvironmentComeFirst)
{
    ScratchDir scratch;
    scratch.Write("a.js", "test('v', function () { snapshot.value('v', 'a b'); });\n");
    scratch.Write("b.js", "test('v', function () { snapshot.value('v', 2); });\n");
    // Two workers: a worker that read the variable again would load the plug-in twice and fail
    // to start, its namespace taken.
    const QString options = QStringLiteral("-u --plugin '%1' --retries 1").arg(KOVA_PLUGIN_LIBRARY);
    // The single quotes in the variable keep a plug-in path with spaces in one piece when the text
    // is split into arguments.
    const KovaRun run = RunKova({"-j", "2", "a.js", "b.js"}, QByteArray(), scratch.Path("."),
                                {"KOVA_SCRIPT_OPTIONS=" + options});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The files show that -u took effect in both workers, though it was given in the variable
    // alone. A string is stored as JSON, with its quotes and a line feed.
    EXPECT_EQ(scratch.Read("a.js.snapshots/v.json"), "\"a b\"\n");
    EXPECT_EQ(scratch.Read("b.js.snapshots/v.json"), "2\n");

    // The command line wins for an option that takes one value.
    scratch.Write("c.js", "test('v', function () { snapshot.value('v', 3); });\n");
    // The variable's -u is read first and the command line's none after it, so none wins. The
    // value then has no baseline to be compared with and none may be written, which fails the
    // check with status 1.
    const KovaRun compared = RunKova({"--update-snapshots=none", "c.js"}, QByteArray(), scratch.Path("."),
                                     {"KOVA_SCRIPT_OPTIONS=-u"});
    EXPECT_EQ(compared.exitCode, 1) << compared.out;
    EXPECT_EQ(scratch.Read("c.js.snapshots/v.json"), "");

    // A mistake in the variable is reported under the variable's name, since the command line
    // typed by the user is correct. The quote opened before "a b" never closes, so the text cannot
    // be split into arguments.
    ExpectStartFailure(RunKova({"-e", "1"}, QByteArray(), QString(), {"KOVA_SCRIPT_OPTIONS=--grep 'a b"}),
                       "kova-script: KOVA_SCRIPT_OPTIONS: unterminated single quote (see kova-script --help)");
    // A script name is refused here because the variable applies to every run of a shell, and the
    // script would then run along with each of them.
    ExpectStartFailure(RunKova({"-e", "1"}, QByteArray(), QString(), {"KOVA_SCRIPT_OPTIONS=more.js"}),
                       "KOVA_SCRIPT_OPTIONS: 'more.js' is a script; scripts go on the command line");
    const KovaRun help = RunKova({"--help"});
    EXPECT_NE(help.out.find("KOVA_SCRIPT_OPTIONS"), std::string::npos);
}

} // namespace
