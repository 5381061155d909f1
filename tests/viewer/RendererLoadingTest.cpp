// The renderer's library is loaded by the first frame, once per process. Each case runs in a
// fresh process of its own (a death test's child), since a load cannot be undone.

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using KovaViewer::ViewerSession;

// Scans the memory map of the process that calls it, so the answer holds for a death test's child
// only when called there. The match is on part of a line: "libOSMesa" also finds a versioned name
// such as libOSMesa.so.8. If the map cannot be opened, the loop does not run and the result is
// false.
bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

class RendererLoading : public testing::Test {
protected:
    // The threadsafe style starts the test binary again for the child instead of only forking, so
    // the child does not inherit a renderer that the parent has already mapped.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RendererLoading, TheFirstFrameLoadsTheRendererAndNothingBeforeDoes)
{
    // The statement runs in the child and its stderr is matched against the pattern. Loading,
    // colouring and resizing come before the first line printed, so a renderer loaded by one of
    // them would turn a 0 into a 1.
    EXPECT_EXIT(
        {
            const auto session = ViewerSession::Create(64, 48);
            session->LoadScene(KovaViewerTest::Fixture("cube.off"));
            session->SetBodyColor(1, 1, 0, 0);
            session->SetFrameSize(32, 24);
            std::fprintf(stderr, "before: OSMesa %d LLVM %d\n", Mapped("libOSMesa"), Mapped("libLLVM"));
            session->Display();
            const ViewerSession::FramePixels frame = session->LastFramePixels();
            std::fprintf(stderr, "after: OSMesa %d LLVM %d, frame %dx%d\n", Mapped("libOSMesa"), Mapped("libLLVM"),
                         frame.width, frame.height);
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "before: OSMesa 0 LLVM 0\nafter: OSMesa 1 LLVM 1, frame 32x24\n");
}

// Every frame fails with the same cause; the scene and its state are kept.
void DrawWithRendererLibrary(const char* library)
{
    // Set before the session exists, and only in the child, so other cases keep their environment.
    setenv("KOVA_OSMESA_LIBRARY", library, 1);
    const auto session = ViewerSession::Create(32, 24);
    session->LoadScene(KovaViewerTest::Fixture("cube.off"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session->Display();
            std::fprintf(stderr, "drawn\n");
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
    }
    // Width 0 shows that neither failed attempt left a frame behind.
    std::fprintf(stderr, "bodies %zu, frame %d\n", session->BodyIds().size(), session->LastFramePixels().width);
    std::fflush(stderr);
    _exit(0);
}

TEST_F(RendererLoading, ALibraryThatCannotBeLoadedFailsEveryFrameByName)
{
    EXPECT_EXIT(DrawWithRendererLibrary("/nonexistent/libOSMesa.so.8"), testing::ExitedWithCode(0),
                "failed: cannot load the renderer library '/nonexistent/libOSMesa.so.8': [^\n]*No such file[^\n]*\n"
                "failed: cannot load the renderer library '/nonexistent/libOSMesa.so.8': [^\n]*\n"
                "bodies 1, frame 0\n");
}

TEST_F(RendererLoading, ALibraryWithoutAnEntryPointFailsEveryFrameNamingIt)
{
    // A real library that loads, so the failure comes from the symbol lookup and not from the
    // load.
    EXPECT_EXIT(DrawWithRendererLibrary("libz.so.1"), testing::ExitedWithCode(0),
                "failed: the renderer library 'libz.so.1' has no entry point 'OSMesaCreateContextExt'\n"
                "failed: the renderer library 'libz.so.1' has no entry point 'OSMesaCreateContextExt'\n"
                "bodies 1, frame 0\n");
}

} // namespace
