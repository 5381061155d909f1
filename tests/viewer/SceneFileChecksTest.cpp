// The loader's count checks before Assimp: they refuse what a file plainly cannot hold, however
// its header is written, and nothing that Assimp reads into a good scene.

#include "SceneFileChecks.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using KovaViewer::CheckSceneBytes;
using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

std::string ReadFixture(const std::string& name)
{
    std::ifstream file(Fixture(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The refusal of the checks, or "" when they let the bytes through.
std::string Refusal(const std::string& name, const std::string& bytes)
{
    try {
        CheckSceneBytes(name, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::string();
}

std::string StlWithCount(std::uint32_t declared, std::uint32_t stored)
{
    std::string bytes(80, 'x');
    bytes.append(reinterpret_cast<const char*>(&declared), 4);
    bytes.append(std::size_t(stored) * 50, '\0');
    return bytes;
}

// A text PLY of vertices (x y z) whose header declares `declared` and whose data holds `written`,
// each the shortest line ("0 0 0"), then `padding`.
std::string AsciiPly(int declared, int written, const std::string& padding)
{
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(declared) +
                       "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (int vertex = 0; vertex < written; ++vertex)
        text += "0 0 0\n";
    return text + padding;
}

const char kPlyHeader[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

TEST(SceneFileChecks, CountsTheFileCannotHoldAreRefused)
{
    const std::string ply = ReadFixture("pyramid.ply");
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // "" when the checks let the file through
    } rows[] = {
        {"a.ply", ply, ""},
        {"a.ply", Replaced(ply, "\n", "\r\n"), ""},
        {"a.ply", Replaced(ply, "\n", "\r"), ""},
        {"upper.ply", Replaced(ply, "ply\n", "PLY\n"), ""},
        // The header counts the vertices' items whatever the first line and line ends say.
        {"upper.ply", Replaced(Replaced(ply, "ply\n", "PLY\n"), "vertex 5", "vertex 500000"),
         "the PLY header declares 500000 items of element 'vertex', more than the 76 bytes of data can hold"},
        {"cr.ply", Replaced(Replaced(ply, "vertex 5", "vertex 500000"), "\n", "\r"),
         "the PLY header declares 500000 items of element 'vertex'"},
        {"mixed.PLY", Replaced(Replaced(ply, "vertex 5", "vertex 500000"), "\n", "\r\n"),
         "the PLY header declares 500000 items of element 'vertex'"},
        // A free-text header line is skipped, as Assimp skips it; its words count nothing.
        {"old.ply", Replaced(ply, "comment a square", "written by an exporter of 99999999 a square"), ""},
        // Assimp counts only the elements it knows; a count beyond 32 bits wraps as it does there.
        {"other.ply", Replaced(ply, "element face 5", "element wedge 5\nproperty float w\nelement face 5"), ""},
        {"wrap.ply", Replaced(ply, "vertex 5", "vertex 4294967301"), ""},
        // Each list's count against the rest of its line.
        {"list.ply", std::string(kPlyHeader) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", ""},
        {"list.ply", std::string(kPlyHeader) + "0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
         "a PLY list of element 'face' declares 4 items, more than the 7 bytes left can hold"},
        // Text takes at least two bytes a value (one character and its separator; the last
        // may go without): held at its edges, and between one and two times what fits.
        {"fits.ply", AsciiPly(3000, 3000, ""), ""},
        {"fits_without_last_line_feed.ply", AsciiPly(3000, 3000, "").substr(0, AsciiPly(3000, 3000, "").size() - 1), ""},
        {"one_more.ply", AsciiPly(3001, 3000, ""),
         "the PLY header declares 3001 items of element 'vertex', more than the 18000 bytes of data can hold"},
        {"half.ply", AsciiPly(3000, 1500, ""),
         "the PLY header declares 3000 items of element 'vertex', more than the 9000 bytes of data can hold"},
        {"two_thirds.ply", AsciiPly(3000, 2000, ""), "the PLY header declares 3000 items of element 'vertex'"},
        {"one_short.ply", AsciiPly(3000, 2999, ""), "the PLY header declares 3000 items of element 'vertex'"},
        // Spare bytes make room for that many more values, however they are laid out.
        {"one_short_padded.ply", AsciiPly(3000, 2999, std::string(5, ' ')), ""},
        {"one_short_padded_less.ply", AsciiPly(3000, 2999, std::string(4, ' ')),
         "the PLY header declares 3000 items of element 'vertex'"},
        {"binary.ply", ReadFixture("pyramid_binary.ply"), ""},
        {"binary.ply", Replaced(ReadFixture("pyramid_binary.ply"), "face 5", "face 6"),
         "the PLY data ends before the 6 items of element 'face' that its header declares"},
        // Items without properties take no bytes, and are not walked one by one.
        {"empty_items.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nend_header\n", ""},
        {"empty_items.ply", "ply\nformat ascii 1.0\nelement vertex 4000000000\nend_header\n", ""},
        {"header.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n",
         "the PLY header has no end_header line"},
        {"other.txt", Replaced(ply, "vertex 5", "vertex 500000"), ""},
        // A list's line is measured to its end, however far beyond the bytes its count is read from.
        {"long_line.ply", std::string(kPlyHeader) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2" + std::string(10000, ' ') + "\n", ""},
        {"long_line.ply", std::string(kPlyHeader) + "0 0 0\n1 0 0\n0 1 0\n6000 0 1 2" + std::string(10000, ' ') + "\n",
         "a PLY list of element 'face' declares 6000 items, more than the 10007 bytes left can hold"},
        // Assimp looks for the line feed after a leading line end past the end of its buffer.
        {"zeros.ply", std::string(100000, '\0'), "not a PLY file: it does not start with a line reading 'ply'"},
        {"crlf_first.ply", "\r\n" + ply, ""},
        {"format_line.ply", "ply\n\r" + std::string(100, 'x'), "not a PLY file: it does not start with a line reading 'ply'"},
        // The header is read from the file's first megabyte only.
        {"long_header.ply", "ply\nformat ascii 1.0\ncomment " + std::string(2 << 20, 'x') + "\nend_header\n",
         "the PLY header does not end within the first 1048576 bytes of the file"},
        {"long_comment.ply", Replaced(ply, "comment a square", "comment " + std::string(20000, 'c') + " a square"), ""},

        {"cube.off", ReadFixture("cube.off"), ""},
        {"comments.off", Replaced(ReadFixture("cube.off"), "OFF\n", "OFF\n# made by hand\n"), ""},
        {"lying.off", ReadFixture("lying_counts.off"),
         "the OFF header declares 3 vertices and 200000000 faces, more than the 26 bytes after it can hold"},
        {"lying.off", "OFF\n353535235358 6 0\n0 0 0\n", "the OFF header declares 1347917086 vertices and 6 faces"},
        {"crash.off", ReadFixture("crash.off"), ""},

        {"tetra.stl", ReadFixture("tetra.stl"), ""},
        {"one.stl", StlWithCount(1, 1), ""},
        // 2^31 + 1 triangles take 50 bytes in Assimp's 32-bit arithmetic, as one does.
        {"wrapped.stl", StlWithCount(2147483649u, 1),
         "the binary STL header declares 2147483649 triangles, more than the 134 bytes of the file can hold"},
        // Text in the count's place: Assimp reads the file as text STL.
        {"solid.stl", "solid x\n" + std::string(76, ' ') + "\nendsolid x\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + (": " + row.bytes.substr(0, 40)));
        const std::string refusal = Refusal(row.name, row.bytes);
        if (*row.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(row.refusal, 0), 0u) << refusal;
    }
}

// What the checks let through, Assimp reads as the same pyramid.
TEST(SceneFileChecks, PlyHeadersAssimpReadsStillLoad)
{
    const std::string ply = ReadFixture("pyramid.ply");
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"crlf.ply", Replaced(ply, "\n", "\r\n")},
        {"cr.ply", Replaced(ply, "\n", "\r")},
        {"upper.ply", Replaced(ply, "ply\n", "PLY\n")},
        {"free_text.ply", Replaced(ply, "comment a square", "written by an old exporter: a square")},
    };
    auto session = ViewerSession::Create(64, 48);
    const ScratchFolder scratch;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = scratch.Path(row.name);
        std::ofstream(path, std::ios::binary) << row.bytes;
        session->LoadScene(path);
        EXPECT_EQ(session->BodyCount(), 1u);
        RecordingReport report;
        session->GetView()->FillReport(&report);
        const auto bodies = report.Root().ChildrenNamed("body");
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]->Attribute("Faces"), L"5");
        EXPECT_EQ(bodies[0]->Attribute("Vertices"), L"5");
    }
}

} // namespace
