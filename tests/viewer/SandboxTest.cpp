// The loader's sandbox: a test build of the loader tries, once inside it, what a parser turned
// against the user would (run a program, open a socket, start or trace a process, write a
// file, read one outside the scene's folder), and each is refused and reported; threads still
// work, and the files a scene names are read beneath its folder, wherever the user's path to
// it points, and outside it one by one.

#include "LoaderProcess.h"
#include "loader/Sandbox.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KovaViewerTest;

bool KernelHasLandlock()
{
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The failure of a load by the probing loader, or "" when it loaded.
std::string ProbeFailure(const std::string& probe, const std::string& scene)
{
    try {
        KovaViewer::RunSceneLoaderProgram(KOVA_PROBE_LOADER, scene, KovaViewer::LoadLimits{},
                                          {"KOVA_LOADER_PROBE=" + probe});
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::string();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.good()) << path;
}

TEST(Sandbox, WhatAParserDoesNotNeedIsRefusedAndNamed)
{
    const ScratchFolder scratch;
    const std::string written = scratch.Path("written.txt");
    const struct {
        std::string probe;
        const char* reason;
    } rows[] = {
        {"execve", "the loader tried a forbidden system call (execve)"},
        {"socket", "the loader tried a forbidden system call (socket)"},
#ifndef KOVA_SANITIZED_BUILD
        // The sanitizer build lets its leak check's tracer through.
        {"fork", "the loader tried a forbidden system call (clone)"},
        {"ptrace", "the loader tried a forbidden system call (ptrace)"},
#endif
        {"write=" + written, "the loader tried a forbidden system call (openat)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.probe);
        const std::string failure = ProbeFailure(row.probe, Fixture("cube.off"));
        EXPECT_EQ(failure.find(row.reason), 0u) << failure;
        // The sandbox's own line is the reason, not a part of what the loader wrote.
        EXPECT_FALSE(Contains(failure, "(the loader wrote:")) << failure;
    }
    struct stat status;
    EXPECT_NE(::stat(written.c_str(), &status), 0) << "the refused write made " << written;
}

TEST(Sandbox, AFileOutsideTheScenesFolderCannotBeRead)
{
    if (!KernelHasLandlock())
        GTEST_SKIP() << "this kernel has no Landlock: the loader reads what the user can";
    const ScratchFolder scratch;
    const std::string secret = scratch.Path("secret.txt");
    WriteFile(secret, "not for the parser\n");
    // The scene is in the fixtures' folder, the file beside the test's scratch folder.
    const std::string failure = ProbeFailure("read=" + secret, Fixture("cube.off"));
    EXPECT_TRUE(Contains(failure, "the loader stopped with exit status 75")) << failure;
    EXPECT_TRUE(Contains(failure, "Permission denied")) << failure;
    // A file beside the scene can be read.
    EXPECT_TRUE(Contains(ProbeFailure("read=" + Fixture("painted.mtl"), Fixture("cube.off")), "was let through"));
}

TEST(Sandbox, ThreadsStillWork)
{
    const KovaViewer::LoaderData plain = KovaViewer::RunSceneLoader(Fixture("cube_tetra.obj"), {});
    const KovaViewer::LoaderData threaded = KovaViewer::RunSceneLoaderProgram(
        KOVA_PROBE_LOADER, Fixture("cube_tetra.obj"), KovaViewer::LoadLimits{}, {"KOVA_LOADER_PROBE=thread"});
    ASSERT_GT(plain.Size(), 0u);
    ASSERT_EQ(threaded.Size(), plain.Size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(threaded.Bytes()), threaded.Size()),
              std::string(reinterpret_cast<const char*>(plain.Bytes()), plain.Size()));
}

// The colour of the one body of an OBJ file whose material file paints it 0.1 0.2 0.9.
std::wstring PaintedColour(const std::string& scene)
{
    auto session = KovaViewer::ViewerSession::Create(64, 48);
    session->LoadScene(scene);
    RecordingReport report;
    session->GetView()->FillReport(&report);
    const auto bodies = report.Root().ChildrenNamed("body");
    return bodies.size() == 1 ? bodies[0]->Attribute("Color") : L"(" + std::to_wstring(bodies.size()) + L" bodies)";
}

TEST(Sandbox, FilesASceneNamesAreReadBesideItOrWhereItsPathPoints)
{
    const ScratchFolder scratch;
    const std::string paint = scratch.Path("paint");
    const std::string scenes = scratch.Path("scenes");
    ASSERT_EQ(::mkdir(paint.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(scenes.c_str(), 0700), 0);
    std::ifstream original(Fixture("painted.obj"), std::ios::binary);
    std::string obj((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    const std::size_t mtllib = obj.find("mtllib painted.mtl");
    ASSERT_NE(mtllib, std::string::npos);
    WriteFile(paint + "/painted.mtl", "newmtl blue_paint\nKd 0.1 0.2 0.9\n");
    std::string outside = obj;
    WriteFile(scenes + "/outside.obj", outside.replace(mtllib, 18, "mtllib ../paint/painted.mtl"));
    // A link to a scene in another folder: the scene is read where the link points, its
    // material file where the scene names it, beside the link.
    const std::string link = scenes + "/linked.obj";
    ASSERT_EQ(::symlink(Fixture("painted.obj").c_str(), link.c_str()), 0);
    WriteFile(scenes + "/painted.mtl", "newmtl blue_paint\nKd 0.1 0.2 0.9\n");
    EXPECT_EQ(PaintedColour(link), L"0.1 0.2 0.9");
    // A link to a folder: read beneath the folder it points to.
    const std::string folderLink = scratch.Path("paint-link");
    ASSERT_EQ(::symlink(paint.c_str(), folderLink.c_str()), 0);
    WriteFile(paint + "/painted.obj", obj);
    EXPECT_EQ(PaintedColour(folderLink + "/painted.obj"), L"0.1 0.2 0.9");
    // A material file outside the scene's folder, named by the scene: read as that one file.
    EXPECT_EQ(PaintedColour(scenes + "/outside.obj"), L"0.1 0.2 0.9");
    if (KernelHasLandlock()) {
        // The folder it is in stays closed, its other files too.
        WriteFile(paint + "/other.mtl", "newmtl red_paint\nKd 1 0 0\n");
        const std::string failure = ProbeFailure("read=" + paint + "/other.mtl", scenes + "/outside.obj");
        EXPECT_TRUE(Contains(failure, "Permission denied")) << failure;
        EXPECT_TRUE(Contains(ProbeFailure("read=" + paint + "/painted.mtl", scenes + "/outside.obj"), "was let through"));
    }
}

TEST(Sandbox, TheMaterialFilesAnObjSceneNamesAreFoundAsTheParserOpensThem)
{
    const ScratchFolder scratch;
    const std::string scene = scratch.Path("part.obj");
    const std::string folder = scene.substr(0, scene.rfind('/') + 1);
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> named;  // beneath the scene's folder
    } rows[] = {
        {"one", "mtllib ../paint/a.mtl\nv 0 0 0\n", {"../paint/a.mtl"}},
        {"blanks, a carriage return, no last line feed", "v 0 0 0\r\nmtllib \t a.MTL\r\nmtllib b.mtl", {"a.MTL", "b.mtl"}},
        {"each once", "mtllib a.mtl\nmtllib a.mtl\n", {"a.mtl"}},
        // The parser takes the rest of the line as one name, and joins even a rooted one to the
        // scene's folder.
        {"rest of the line", "mtllib a.mtl b.mtl\nmtllib /x/c.mtl\n", {"a.mtl b.mtl", "/x/c.mtl"}},
        {"not at a line's start", "# mtllib a.mtl\n mtllib b.mtl\nusemtl mtllib c.mtl\n", {}},
        {"not a material file", "mtllib ../../.ssh/id_rsa\nmtllib\nmtllibx.mtl\nmtllib a.mtl \n", {}},
        // A name that starts in one block of the read and ends in the next, and a line longer
        // than any name before it.
        {"across blocks", std::string(64 * 1024 - 4, '#') + "\nmtllib far.mtl\n" + std::string(200 * 1024, 'v') +
                              "mtllib x.mtl\nmtllib last.mtl\n",
         {"far.mtl", "last.mtl"}},
        {"a long last line", "mtllib a.mtl\n" + std::string(200 * 1024, 'v') + " mtllib b.mtl", {"a.mtl"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(scene, row.text);
        std::vector<std::string> expected;
        for (const std::string& name : row.named)
            expected.push_back(folder + name);
        EXPECT_EQ(KovaViewer::MaterialFilesNamed(scene), expected);
    }
    // Only so many are let through.
    std::string many;
    for (std::size_t index = 0; index < KovaViewer::kMaxMaterialFiles + 8; ++index)
        many += "mtllib m" + std::to_string(index) + ".mtl\n";
    WriteFile(scene, many);
    const std::vector<std::string> first = KovaViewer::MaterialFilesNamed(scene);
    ASSERT_EQ(first.size(), KovaViewer::kMaxMaterialFiles);
    EXPECT_EQ(first.back(), folder + "m" + std::to_string(KovaViewer::kMaxMaterialFiles - 1) + ".mtl");
    // Other formats are not read for names, nor is anything but a regular file.
    WriteFile(scratch.Path("part.off"), "mtllib a.mtl\n");
    EXPECT_TRUE(KovaViewer::MaterialFilesNamed(scratch.Path("part.off")).empty());
    ASSERT_EQ(::mkdir(scratch.Path("folder.obj").c_str(), 0700), 0);
    EXPECT_TRUE(KovaViewer::MaterialFilesNamed(scratch.Path("folder.obj")).empty());
    // A relative scene path: the names as they stand.
    WriteFile(scene, "mtllib a.mtl\n");
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    const std::vector<std::string> relative = KovaViewer::MaterialFilesNamed("part.obj");
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_EQ(relative, std::vector<std::string>{"a.mtl"});
}

} // namespace
