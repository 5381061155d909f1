// A scene whose load makes the loader try what its sandbox forbids: kova-script ends the load
// with the viewer's one-line reason, naming the scene, as it does for any other load that fails.
// The loader is swapped as the viewer library finds it, beside itself: a copy of the library in
// a scratch folder with the test build of the loader beside it, which tries what
// KOVA_LOADER_PROBE names once inside its sandbox.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

#ifdef KOVA_PROBE_LOADER

namespace {

// The viewer library and, as its loader, the probing one, in a folder of the scratch folder.
QString SwappedLoaderFolder(const ScratchDir& scratch)
{
    const QString folder = scratch.Path(QStringLiteral("viewer"));
    const QString library = folder + "/" + QFileInfo(QStringLiteral(KOVA_VIEWER_LIBRARY)).fileName();
    const QString loader = folder + QStringLiteral("/kova-scene-loader");
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(KOVA_VIEWER_LIBRARY), library) ||
        !QFile::copy(QStringLiteral(KOVA_PROBE_LOADER), loader))
        ADD_FAILURE() << "cannot copy the viewer and its loader into " << folder.toStdString();
    return folder;
}

TEST(LoaderSandbox, AForbiddenSystemCallFailsTheLoadNamingTheScene)
{
    const ScratchDir scratch;
    const QString folder = SwappedLoaderFolder(scratch);
    const QString scene = Fixture(QStringLiteral("cube_and_tetrahedron.obj"));
    const std::string reason =
        "cannot load scene '" + scene.toStdString() + "': the loader tried a forbidden system call (execve)";
    const QStringList environment = {"LD_LIBRARY_PATH=" + folder, QStringLiteral("KOVA_LOADER_PROBE=execve")};

    // The scene of every script: kova-script stops before any script, as for any scene it
    // cannot load.
    const KovaRun start = RunKova({"--scene", scene, "-e", "print(1)"}, QByteArray(), QString(), environment);
    EXPECT_EQ(start.exitCode, 2) << start.out << start.err;
    EXPECT_EQ(start.out, "");
    EXPECT_EQ(start.err, "kova-script: " + reason + "\n");

    // A script's own load: that test fails with the same reason, the run with it; in a worker
    // and in process alike.
    scratch.Write(QStringLiteral("opens.js"), "test('opens', function () { Viewer.Open('" + scene.toUtf8() + "'); });\n");
    for (const char* way : {"", "--in-process"}) {
        SCOPED_TRACE(way);
        QStringList arguments{scratch.Path(QStringLiteral("opens.js"))};
        if (*way != '\0')
            arguments.prepend(QString::fromLatin1(way));
        const KovaRun run = RunKova(arguments, QByteArray(), scratch.Path(QStringLiteral(".")), environment);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("not ok - " + scratch.Path(QStringLiteral("opens.js")).toStdString() +
                               ":1 \u203a opens: Viewer.Open: " + reason + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("0 passed, 1 failed"), std::string::npos) << run.out;
    }

    // Through the same swapped viewer, without the probe, the scene loads: the failure above is
    // the sandbox's refusal, not the swap.
    const KovaRun plain = RunKova({"--scene", scene, "-e", "print(Viewer.BodyIds().length)"}, QByteArray(), QString(),
                                  {"LD_LIBRARY_PATH=" + folder});
    EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    EXPECT_EQ(plain.out, "2\n1 passed, 0 failed\n");
}

} // namespace

#endif
