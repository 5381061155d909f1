// The renderer's libraries are loaded by the first frame only: a script that never draws runs in
// a worker without them, and a renderer that cannot be loaded fails the scripts that draw, with
// the library and the cause, not the run. The coordinator loads neither the renderer nor the
// script engine.

#include "KovaScriptProcess.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

const QStringList FaultPlugin = {"--plugin", KOVA_FAULT_PLUGIN};

// Sets the variable for the runs made while it lives.
class RendererLibraryOverride {
public:
    explicit RendererLibraryOverride(const QByteArray& library) { qputenv("KOVA_OSMESA_LIBRARY", library); }
    ~RendererLibraryOverride() { qunsetenv("KOVA_OSMESA_LIBRARY"); }
    RendererLibraryOverride(const RendererLibraryOverride&) = delete;
    RendererLibraryOverride& operator=(const RendererLibraryOverride&) = delete;
};

// Prints, for the worker at that point, whether OSMesa and LLVM are mapped into it.
const char* const PrintMapped = "var m = Fault.MappedFiles(); print(/libOSMesa/.test(m), /libLLVM/.test(m));";

TEST(RendererLoading, AScriptThatNeverDrawsLeavesTheRendererUnloaded)
{
    const QString script = QStringLiteral(
                               "Viewer.Open(); Viewer.BodyIds(); Viewer.GetCamera(); Viewer.SetBodyColor(1, 1, 0, 0);"
                               "%1"
                               "Viewer.Display();"
                               "%1")
                               .arg(PrintMapped);
    const KovaRun run = RunKova(FaultPlugin + QStringList{"-e", script});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "false false\ntrue true\n1 passed, 0 failed\n");
}

TEST(RendererLoading, TheCoordinatorLoadsNeitherTheScriptEngineNorTheRenderer)
{
    const char* const script =
        "Viewer.Display();"
        "var worker = Fault.MappedFiles(), coordinator = Fault.ParentMappedFiles();"
        "print(/libQt5Qml/.test(worker), /libKovaScriptEngine/.test(worker), /libOSMesa/.test(worker));"
        "print(/kova-script/.test(coordinator), /libQt5Qml/.test(coordinator), /libKovaScriptEngine/.test(coordinator),"
        "      /libOSMesa/.test(coordinator), /libLLVM/.test(coordinator));";
    for (const char* workers : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + workers);
        const KovaRun run = RunKova(FaultPlugin + QStringList{"-j", workers, "-e", script});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "true true true\ntrue false false false false\n1 passed, 0 failed\n");
    }
}

TEST(RendererLoading, ARendererThatCannotBeLoadedFailsTheFirstFrameByName)
{
    struct Case {
        const char* name;
        QByteArray library;
        std::string error;
    };
    const Case cases[] = {
        {"missing file", "/nonexistent/libOSMesa.so.8",
         "Viewer.Display: cannot load the renderer library '/nonexistent/libOSMesa.so.8': "},
        {"library without the entry points", "libm.so.6",
         "Viewer.Display: the renderer library 'libm.so.6' has no entry point 'OSMesaCreateContextExt'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const RendererLibraryOverride library(row.library);
        ScratchDir scratch;
        // The script that does not draw passes; the one that draws fails at its first frame,
        // and again at the next one, with the same cause.
        const QString quiet = scratch.Write("quiet.js", "Viewer.Open(); print(Viewer.BodyIds().length);");
        const QString draws = scratch.Write(
            "draws.js", "Viewer.Open();"
                        "try { Viewer.Display(); } catch (e) { print(e.message); }"
                        "Viewer.Display();");
        // A command of the plug-in that draws fails the same way.
        const QString measures = scratch.Write("measures.js", "Viewer.Open(); Debug.testRenderPerformance();");
        const KovaRun run = RunKova({"-j", "1", quiet, draws, measures});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const QStringList lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 9) << run.out;
        EXPECT_EQ(lines[0], "3");
        EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(row.error))) << run.out;
        EXPECT_TRUE(lines[2].startsWith("not ok - " + draws + ": " + QString::fromStdString(row.error))) << run.out;
        EXPECT_EQ(lines[3], "    > 1 | Viewer.Open();try { Viewer.Display(); } catch (e) { print(e.message); }Viewer.Display();");
        const QString cause = QString::fromStdString(row.error).remove("Viewer.Display: ");
        EXPECT_TRUE(lines[4].startsWith("not ok - " + measures + ": ")) << run.out;
        EXPECT_TRUE(lines[4].contains(cause)) << run.out;
        EXPECT_EQ(lines[5], "    > 1 | Viewer.Open(); Debug.testRenderPerformance();");
        EXPECT_EQ(lines[6], "1 passed, 2 failed");
        // The closing lines repeat each failure's first line.
        EXPECT_EQ(lines[7], "FAILED " + lines[2].mid(QStringLiteral("not ok - ").size()));
        EXPECT_EQ(lines[8], "FAILED " + lines[4].mid(QStringLiteral("not ok - ").size()));

        // --version says the renderer is unavailable, and why, and fails.
        const KovaRun version = RunKova({"--version"});
        EXPECT_EQ(version.exitCode, 2);
        EXPECT_TRUE(QString::fromStdString(version.out).contains("Renderer unavailable: " + cause)) << version.out;
    }
}

} // namespace
