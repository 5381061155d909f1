// Scene files are parsed in the loader process: a file that crashes the parser, outlasts the
// time limit or asks for too much memory costs one load error, and only regular files are read.

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

using KovaViewer::LoadLimits;
using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.good()) << path;
}

// A session showing body 2 of cube_tetra.obj, recoloured: what a failed load must keep.
std::shared_ptr<ViewerSession> EditedSession()
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("cube_tetra.obj"));
    session->RemoveBody(1);
    session->SetBodyColor(2, 0.5f, 0.25f, 1.0f);
    return session;
}

void ExpectEditedSceneKept(ViewerSession& session)
{
    EXPECT_EQ(session.BodyIds(), (std::vector<std::uint64_t>{2}));
    RecordingReport report;
    session.GetView()->FillReport(&report);
    const auto bodies = report.Root().ChildrenNamed("body");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]->Attribute("Name"), L"tetra");
    EXPECT_EQ(bodies[0]->Attribute("Color"), L"0.5 0.25 1");
}

// The text of the load's failure, or a test failure when it loads.
std::string LoadFailure(ViewerSession& session, const std::string& path)
{
    try {
        session.LoadScene(path);
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("cannot load scene '" + path + "': ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        return message;
    }
    ADD_FAILURE() << "the load of " << path << " did not fail";
    return std::string();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A chain of glTF nodes, each the only child of the one before: Assimp's reader recurses once
// per level and runs out of stack.
std::string DeepGltfChain(int depth)
{
    std::string nodes;
    for (int i = 0; i + 1 < depth; ++i)
        nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
    nodes += "{}";
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes + "]}";
}

// A binary STL of the given number of triangles, each a little off the one before.
std::string BinaryStl(std::uint32_t triangles)
{
    std::string bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&triangles), 4);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const float x = static_cast<float>(t);
        const float facet[12] = {0, 0, 1, x, 0, 0, x + 1, 0, 0, x, 1, 0};
        bytes.append(reinterpret_cast<const char*>(facet), sizeof facet);
        bytes.append(2, '\0');
    }
    return bytes;
}

TEST(GuardedLoading, AParserCrashCostsOneLoadError)
{
    const ScratchFolder scratch;
    const std::string chain = scratch.Path("chain.gltf");
    WriteFile(chain, DeepGltfChain(100000));
    const std::string rows[] = {Fixture("crash.off"), chain};
    auto session = EditedSession();
    for (const std::string& path : rows) {
        SCOPED_TRACE(path);
        const std::string message = LoadFailure(*session, path);
#ifdef KOVA_SANITIZED_BUILD
        EXPECT_TRUE(Contains(message, "the loader crashed (signal 11, SIGSEGV)") ||
                    Contains(message, "the loader stopped with exit status"))
            << message;
#else
        EXPECT_TRUE(Contains(message, ": the loader crashed (signal 11, SIGSEGV)")) << message;
#endif
        ExpectEditedSceneKept(*session);
    }
    // The session goes on loading.
    session->LoadScene(Fixture("tetra.stl"));
    EXPECT_EQ(session->BodyCount(), 1u);
}

TEST(GuardedLoading, LimitsEndTheLoader)
{
    const ScratchFolder scratch;
    const std::string big = scratch.Path("big.stl");
    WriteFile(big, BinaryStl(400000));
    const struct {
        const char* name;
        LoadLimits limits;
        std::string path;
        const char* reason;
    } rows[] = {
        // Large enough that no machine reads it within the limit (a small file may be read and
        // gone before the limit is first looked at, which is a successful load).
        {"time", {0.001, 0}, big, ": loading took longer than 0.001 s"},
        {"memory", {0, 16}, big, ": loading used more than 16 MB of memory"},
    };
    auto session = EditedSession();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        session->SetLoadLimits(row.limits);
        EXPECT_TRUE(Contains(LoadFailure(*session, row.path), row.reason));
        ExpectEditedSceneKept(*session);
    }
    // Within the limits the same files load.
    session->SetLoadLimits({120, 0});
    session->LoadScene(big);
    EXPECT_EQ(session->BodyCount(), 1u);
}

TEST(GuardedLoading, LimitsHaveDefaultsAndRefuseNonsense)
{
    auto session = ViewerSession::Create(64, 48);
    EXPECT_EQ(session->GetLoadLimits().seconds, 60);
    EXPECT_EQ(session->GetLoadLimits().megabytes, 4096u);
    EXPECT_THROW(session->SetLoadLimits({-1, 100}), std::invalid_argument);
    EXPECT_THROW(session->SetLoadLimits({std::numeric_limits<double>::quiet_NaN(), 100}), std::invalid_argument);
    EXPECT_EQ(session->GetLoadLimits().seconds, 60);
    session->SetLoadLimits({0, 0});
    session->LoadScene(Fixture("cube.off"));
    EXPECT_EQ(session->BodyCount(), 1u);
}

class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) : m_descriptor(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = m_descriptor >= 0 && path.size() < sizeof address.sun_path &&
                  ::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~ListeningSocket()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    bool Bound() const { return m_bound; }

private:
    int m_descriptor;
    bool m_bound = false;
};

TEST(GuardedLoading, OnlyRegularFilesAreRead)
{
    const ScratchFolder scratch;
    const std::string folder = scratch.Path("folder.obj");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = scratch.Path("fifo.ply");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = scratch.Path("zero.obj");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string socketPath = scratch.Path("socket.stl");
    const ListeningSocket socket(socketPath);
    ASSERT_TRUE(socket.Bound()) << socketPath << " (a socket's path is at most 107 bytes)";
    const struct {
        std::string path;
        const char* reason;
    } rows[] = {
        {folder, ": not a regular file (a directory)"},
        {fifo, ": not a regular file (a FIFO)"},
        {zero, ": not a regular file (a character device)"},
        {socketPath, ": not a regular file (a socket)"},
    };
    auto session = EditedSession();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(Contains(LoadFailure(*session, row.path), row.reason));
        ExpectEditedSceneKept(*session);
    }
    // Refused without waiting on a writer or reading a device.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// This process's peak resident size (VmHWM), in kilobytes.
long long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atoll(line.c_str() + 6);
    }
    return -1;
}

// A file of 4 GB of zeros named .ply is looked at in the loader, under its limits, and only at
// its head: refused at once, and this process never reads it.
TEST(GuardedLoading, AHugeFileOfZerosIsRefusedAtOnce)
{
    const ScratchFolder scratch;
    const std::string zeros = scratch.Path("zeros.ply");
    {
        const int file = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        // Sparse: no disk is used.
        ASSERT_EQ(::ftruncate(file, off_t(4) << 30), 0);
        ::close(file);
    }
    auto session = EditedSession();
    session->SetLoadLimits({1, 300});
    const long long peakBefore = PeakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const std::string message = LoadFailure(*session, zeros);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(Contains(message, ": not a PLY file: it does not start with a line reading 'ply'")) << message;
    EXPECT_LT(PeakKilobytes() - peakBefore, 300 * 1024);
    ExpectEditedSceneKept(*session);
}

TEST(GuardedLoading, AReferencedFileThatIsNotRegularIsNotOpened)
{
    // The material library is a FIFO that nobody writes: opening it would block for ever.
    const ScratchFolder scratch;
    const std::string fifo = scratch.Path("library.mtl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string obj = scratch.Path("uses_fifo.obj");
    WriteFile(obj, "mtllib " + fifo.substr(fifo.rfind('/') + 1) + "\nusemtl paint\no plate\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    auto session = ViewerSession::Create(64, 48);
    session->SetLoadLimits({30, 0});
    session->LoadScene(obj);
    EXPECT_EQ(session->BodyCount(), 1u);
}

// A file name is handed to the loader as the bytes it is, and shown on one line: its control
// characters and the bytes that are not UTF-8 escaped, the message's prefix said once.
TEST(GuardedLoading, FileNamesAreBytesAndShownOnOneLine)
{
    const ScratchFolder scratch;
    std::string cube;
    {
        std::ifstream file(Fixture("cube_tetra.obj"), std::ios::binary);
        cube.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::string notUtf8 = scratch.Path("good\xff\xfe.obj");
    WriteFile(notUtf8, cube);
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(notUtf8);
    EXPECT_EQ(session->BodyCount(), 2u);

    const struct {
        const char* name;
        const char* shown;
    } rows[] = {
        {"a\nb.obj", "a\\nb.obj"},
        {"tab\there\r.obj", "tab\\there\\r.obj"},
        {"esc\x1b[31m.obj", "esc\\x1b[31m.obj"},
        {"bad\xff\xfe.obj", "bad\\xff\\xfe.obj"},
        {"caf\xc3\xa9.obj", "caf\xc3\xa9.obj"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        const std::string path = scratch.Path(row.name);
        WriteFile(path, "not a mesh\n");
        std::string message;
        try {
            session->LoadScene(path);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        const std::string folder = path.substr(0, path.size() - std::strlen(row.name));
        EXPECT_EQ(message.rfind("cannot load scene '" + folder + row.shown + "': ", 0), 0u) << message;
        EXPECT_EQ(message.find("cannot load scene", 1), std::string::npos) << message;
        EXPECT_EQ(message.find_first_of("\n\r\x1b"), std::string::npos) << message;
        // Not "No such file or directory": the loader found the file it was given.
        EXPECT_EQ(message.find("No such file"), std::string::npos) << message;
    }
}

} // namespace
