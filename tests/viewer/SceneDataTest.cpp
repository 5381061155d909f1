// The loader's data is outside input: the viewer builds bodies only from data that holds
// together, and names what is wrong with the rest.

#include "SceneData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KovaViewer;

// Writes loader data field by field.
class Data {
public:
    // Appends the characters alone, with neither length nor terminator, so a caller that needs a
    // length writes it first with U32.
    Data& Text(const std::string& text) { return Raw(text.data(), text.size()); }
    // The value's bytes go in as they lie in memory, in the machine's own byte order; F32 does the
    // same.
    Data& U32(std::uint32_t value) { return Raw(&value, sizeof value); }
    Data& F32(float value) { return Raw(&value, sizeof value); }
    // The order is signature, version, kind. Rows that need a wrong one of these spell the three
    // out by hand.
    Data& Head(std::uint32_t kind) { return Text("KSCN").U32(SceneData::kVersion).U32(kind); }
    Data& End() { return Text("KEND"); }
    // A body of triangles over the given positions.
    Data& Body(const std::string& name, const std::vector<float>& xyz, const std::vector<std::uint32_t>& corners,
               bool colored = false)
    {
        // The counts in this method are taken from its arguments and so agree with what follows; a
        // row that needs a count to lie writes the fields itself. The name's length is in bytes.
        U32(static_cast<std::uint32_t>(name.size())).Text(name);
        // The three colour floats are written even when the flag is 0, so the fields after them
        // keep their places.
        U32(colored ? 1 : 0).F32(0.25f).F32(0.5f).F32(1.0f);
        U32(static_cast<std::uint32_t>(xyz.size() / 3));
        for (float v : xyz)
            F32(v);
        // The face count, then the total of corners, then one corner count a face, then the
        // position indices. kTwoTriangles gives 2, 6, then 3 3, then 0 1 2 0 2 3.
        U32(static_cast<std::uint32_t>(corners.size() / 3)).U32(static_cast<std::uint32_t>(corners.size()));
        for (std::size_t f = 0; f < corners.size() / 3; ++f)
            U32(3);
        for (std::uint32_t c : corners)
            U32(c);
        return *this;
    }
    // The reference lasts only as long as this object; the rows that call it on a temporary copy
    // the bytes into their own vector at once.
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    // Each writer ends here, and the returned reference is what lets the calls be chained.
    Data& Raw(const void* bytes, std::size_t size)
    {
        // Grown, then copied into: GCC's -O3 takes a range insert here for an overflow.
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        // An empty name arrives with size 0 and adds nothing.
        if (size > 0)
            std::memcpy(m_bytes.data() + at, bytes, size);
        return *this;
    }
    std::vector<unsigned char> m_bytes;
};

// Four positions, x y z each: a unit square in the plane z = 0.
const std::vector<float> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Both triangles use the diagonal from 0 to 2, so six corners name only four positions.
const std::vector<std::uint32_t> kTwoTriangles = {0, 1, 2, 0, 2, 3};

// Gives the message of the refusal, or "" when bodies were built. An exception that is not a
// runtime_error passes through and fails the test.
std::string Failure(const std::vector<unsigned char>& bytes)
{
    try {
        BodiesFromSceneData(bytes.data(), bytes.size());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::string();
}

TEST(SceneData, BodiesAreBuiltFromTheData)
{
    // The chain yields a reference to a temporary, so data is a copy made before that temporary
    // ends. The count of 3 includes the body without faces, which is in the data though it is not
    // built.
    const Data data = Data().Head(SceneData::kScene).U32(3)
                          .Body("square", kSquare, kTwoTriangles, true)
                          .Body("points only", kSquare, {})
                          .Body("", kSquare, {0, 1, 2})
                          .End();
    const std::vector<Body> bodies = BodiesFromSceneData(data.Bytes().data(), data.Bytes().size());
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].id, 1u);
    EXPECT_EQ(bodies[0].name, L"square");
    EXPECT_EQ(bodies[0].FaceCount(), 2u);
    EXPECT_EQ(bodies[0].vertices.size(), 4u);
    // Four sides and the shared diagonal, which counts once: 3 + 3 - 1 = 5.
    EXPECT_EQ(bodies[0].edges.size(), 5u);
    // These three values are exact in binary, so comparing them for equality is sound.
    EXPECT_EQ(bodies[0].color, (Color{{0.25f, 0.5f, 1.0f}}));
    // A body without faces takes no number; an unnamed one is named after its number.
    EXPECT_EQ(bodies[1].id, 2u);
    EXPECT_EQ(bodies[1].name, L"body 2");
    EXPECT_EQ(bodies[1].FaceCount(), 1u);
}

TEST(SceneData, MalformedDataIsRefusedWithItsFault)
{
    // The count is separate from the bodies written, so a row can announce 2000000000 and send
    // one. The bytes are returned by value and outlive the local data.
    const auto scene = [](const std::function<void(Data&)>& bodies, std::uint32_t count = 1) {
        Data data;
        data.Head(SceneData::kScene).U32(count);
        bodies(data);
        data.End();
        return data.Bytes();
    };
    const auto body = [](Data& d) { d.Body("square", kSquare, kTwoTriangles); };
    std::vector<unsigned char> good = scene(body);
    // Nine bytes take away the four of the end mark, the four of the last corner and one of the
    // corner before it.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 9);
    std::vector<unsigned char> trailing = good;
    trailing.push_back(0);
    // Static, so that the lambdas in the rows can use it without capturing it.
    static const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        // A part of the expected message, or "" when the data must be accepted.
        const char* failure;
    } rows[] = {
        {"good", good, ""},
        {"nothing", {}, "the loader sent malformed data (signature runs past the end)"},
        {"another signature", Data().Text("KSCX").U32(1).U32(0).U32(0).End().Bytes(), "(no signature)"},
        {"another version", Data().Text("KSCN").U32(7).U32(0).U32(0).End().Bytes(), "(version 7)"},
        {"another kind", Data().Text("KSCN").U32(1).U32(5).End().Bytes(), "(kind 5)"},
        {"truncated", truncated, "the loader sent malformed data ("},
        {"trailing bytes", trailing, "(1 bytes after the end)"},
        {"more bodies than data", scene(body, 2000000000), "(body count 2000000000 exceeds the data)"},
        {"no bodies", scene([](Data&) {}, 0), "the file holds no polygon"},
        {"position count beyond the data",
         scene([](Data& d) { d.U32(1).Text("b").U32(0).F32(0).F32(0).F32(0).U32(0x40000000).U32(0).U32(0); }),
         "(position count 1073741824 exceeds the data)"},
        {"corner out of range", scene([](Data& d) { d.Body("b", kSquare, {0, 1, 4}); }),
         "(a corner names position 4 of 4)"},
        {"face of two corners",
         scene([](Data& d) { d.U32(1).Text("b").U32(0).F32(0).F32(0).F32(0).U32(2).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).U32(1).U32(2).U32(2).U32(0).U32(1); }),
         "(face 1 has 2 corners)"},
        {"faces use more corners than sent",
         scene([](Data& d) { d.U32(1).Text("b").U32(0).F32(0).F32(0).F32(0).U32(3).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).U32(1).U32(2).U32(3).U32(0).U32(1).U32(2); }),
         "the loader sent malformed data ("},
        {"colour flag", scene([](Data& d) { d.U32(1).Text("b").U32(9).F32(0).F32(0).F32(0).U32(0).U32(0).U32(0); }), "(a colour flag of 9)"},
        {"colour not a number",
         scene([](Data& d) { d.U32(1).Text("b").U32(1).F32(std::nanf("")).F32(0).F32(0).U32(0).U32(0).U32(0); }),
         "(a colour that is not a number)"},
        // Each coordinate, infinite or not a number.
        {"infinite x", scene([](Data& d) { d.Body("spike", {0, 0, 0, 1, 0, 0, inf, 1, 0}, {0, 1, 2}); }),
         "vertex 3 of body 'spike' has a non-finite coordinate"},
        {"infinite y", scene([](Data& d) { d.Body("spike", {0, 0, 0, 1, 0, 0, 0, inf, 0}, {0, 1, 2}); }),
         "vertex 3 of body 'spike' has a non-finite coordinate"},
        {"infinite z", scene([](Data& d) { d.Body("spike", {0, 0, 0, 1, 0, 0, 0, 1, -inf}, {0, 1, 2}); }),
         "vertex 3 of body 'spike' has a non-finite coordinate"},
        {"x not a number", scene([](Data& d) { d.Body("spike", {std::nanf(""), 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}); }),
         "vertex 1 of body 'spike' has a non-finite coordinate"},
        {"z not a number", scene([](Data& d) { d.Body("spike", {0, 0, 0, 1, 0, std::nanf(""), 0, 1, 0}, {0, 1, 2}); }),
         "vertex 2 of body 'spike' has a non-finite coordinate"},
        {"refusal", Data().Head(SceneData::kRefusal).U32(10).Text("bad\nthings").End().Bytes(), "bad things"},
        {"refusal beyond the data", Data().Head(SceneData::kRefusal).U32(1000).Text("bad").End().Bytes(),
         "(refusal length 1000 exceeds the data)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string failure = Failure(row.bytes);
        // The empty case needs its own comparison: find("") succeeds at position 0 in any text, so
        // the good row would pass even with a failure.
        if (*row.failure == '\0')
            EXPECT_EQ(failure, "");
        else
            EXPECT_NE(failure.find(row.failure), std::string::npos) << failure;
    }
}

} // namespace
