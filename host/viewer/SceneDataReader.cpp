/*
 * Turns the byte block sent by the scene loader into finished bodies, or into an exception
 * carrying the loader's refusal. A Cursor walks the block once from front to back, so fields must
 * be read in exactly the order they were written, unused ones included. ReadBody takes one body
 * off the cursor, checks its counts and indices, and feeds its polygons to a BodyBuilder.
 * Positions are hashed some corners ahead of their use, so that the builder's table slots are
 * already being fetched when AddFace needs them.
 */
#include "SceneData.h"

#include "SceneSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace KovaViewer {

namespace {

[[noreturn]] void Malformed(const std::string& what)
{
    throw std::runtime_error("the loader sent malformed data (" + what + ")");
}

// Reads the data front to back; every read is checked against what is left.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : m_at(data), m_end(data + size) {}

    std::size_t Left() const { return static_cast<std::size_t>(m_end - m_at); }

    const unsigned char* Bytes(std::size_t count, const char* what)
    {
        // Compared with what is left rather than by moving the pointer first, so an oversized
        // count cannot form a pointer beyond the block.
        if (count > Left())
            Malformed(std::string(what) + " runs past the end");
        const unsigned char* bytes = m_at;
        m_at += count;
        return bytes;
    }

    std::uint32_t Number(const char* what)
    {
        std::uint32_t value;
        // Copied bytewise because names of any length precede the numbers, which may therefore be
        // unaligned.
        std::memcpy(&value, Bytes(sizeof value, what), sizeof value);
        return value;
    }

    // Lets infinities and NaN through; ReadBody tests the values it uses.
    float Float(const char* what)
    {
        float value;
        std::memcpy(&value, Bytes(sizeof value, what), sizeof value);
        return value;
    }

    // A count of items of the given size each, which must all fit in what is left.
    std::uint32_t Count(std::size_t itemSize, const char* what)
    {
        const std::uint32_t count = Number(what);
        // Dividing avoids the overflow that count * itemSize could have. With 100 bytes left and
        // items of 12, 100 / 12 = 8, so a count of 9 is refused.
        if (count > Left() / itemSize)
            Malformed(std::string(what) + " " + std::to_string(count) + " exceeds the data");
        return count;
    }

private:
    const unsigned char* m_at;
    const unsigned char* m_end;
};

// One line of text: control characters (a line break included) become spaces.
std::string OneLine(const unsigned char* bytes, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    // Text made only of spaces has no first non-space and gives an empty string, which the caller
    // replaces by a general reason.
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Takes each wchar_t as a whole code point, as on Linux, where it has 32 bits. Code 0xE9 falls in
// the two-byte range: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
std::string Utf8FromWide(const std::wstring& wide)
{
    std::string text;
    for (wchar_t c : wide) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// How many corners ahead a body's positions are looked up early.
constexpr std::uint64_t kAhead = 16;
// Must exceed kAhead: while corner n is read, the hashes of n to n + 16 are live, 17 slots in all.
// For corner 40 the hash is read from slot 8 while that of corner 56 goes to slot 24.
constexpr std::uint64_t kAheadRing = 32;

void ReadBody(Cursor& cursor, std::vector<Body>& bodies)
{
    const std::uint32_t nameLength = cursor.Count(1, "name length");
    if (nameLength > SceneData::kMaxNameBytes)
        Malformed("a name of " + std::to_string(nameLength) + " bytes");
    const unsigned char* nameBytes = cursor.Bytes(nameLength, "name");
    // Counts only the bodies kept so far, so a body that is dropped below leaves its number to the
    // next one and the ids stay without gaps.
    const std::uint64_t id = bodies.size() + 1;
    std::wstring name = WideFromUtf8(std::string(reinterpret_cast<const char*>(nameBytes), nameLength));
    if (name.empty())
        name = L"body " + std::to_wstring(id);

    const std::uint32_t hasColor = cursor.Number("colour flag");
    if (hasColor > 1)
        Malformed("a colour flag of " + std::to_string(hasColor));
    // The three floats are present even when the flag is 0, so they are read in either case to
    // keep the cursor in step.
    Color color;
    for (float& channel : color)
        channel = cursor.Float("colour");
    if (hasColor == 0)
        color = PaletteColor(bodies.size());
    else if (!std::isfinite(color[0]) || !std::isfinite(color[1]) || !std::isfinite(color[2]))
        Malformed("a colour that is not a number");

    const std::uint32_t positionCount = cursor.Count(3 * sizeof(float), "position count");
    const unsigned char* positions = cursor.Bytes(std::size_t(positionCount) * 3 * sizeof(float), "positions");
    const std::uint32_t faceCount = cursor.Count(sizeof(std::uint32_t), "face count");
    // Read without a bound at first, because the face sizes lie between this count and the corners
    // it counts; it is checked once they are consumed.
    const std::uint32_t cornerCount = cursor.Number("corner count");
    const unsigned char* faceSizes = cursor.Bytes(std::size_t(faceCount) * sizeof(std::uint32_t), "face sizes");
    if (cornerCount > cursor.Left() / sizeof(std::uint32_t))
        Malformed("corner count " + std::to_string(cornerCount) + " exceeds the data");
    const unsigned char* corners = cursor.Bytes(std::size_t(cornerCount) * sizeof(std::uint32_t), "corners");

    BodyBuilder builder(name);
    // The counts have been checked against the data by now, so a short block cannot ask for huge
    // arrays.
    builder.Reserve(positionCount, faceCount, cornerCount);
    std::vector<Vec3> polygon;
    std::vector<std::uint64_t> hashes;
    // The hashes of the positions the next corners name, by corner number modulo its size,
    // each worked out once when its slot is fetched.
    std::uint64_t ahead[kAheadRing] = {};
    const auto fetch = [&](std::uint64_t corner) {
        std::uint32_t index;
        std::memcpy(&index, corners + corner * sizeof index, sizeof index);
        // A bad index is only skipped here and leaves an old hash in its slot. That hash is never
        // used, since the face loop rejects the index before AddFace is called.
        if (index < positionCount) {
            Vec3 position;
            std::memcpy(position.data(), positions + std::size_t(index) * sizeof position, sizeof position);
            ahead[corner % kAheadRing] = builder.Prefetch(position);
        }
    };
    // Fills the ring for the first 16 corners; the face loop fetches corner n + 16 while reading
    // corner n, so each corner is fetched once.
    for (std::uint64_t corner = 0; corner < std::min<std::uint64_t>(kAhead, cornerCount); ++corner)
        fetch(corner);
    std::uint64_t cornerAt = 0;
    for (std::uint32_t face = 0; face < faceCount; ++face) {
        std::uint32_t size;
        std::memcpy(&size, faceSizes + std::size_t(face) * sizeof size, sizeof size);
        if (size < 3)
            Malformed("face " + std::to_string(face + 1) + " has " + std::to_string(size) + " corners");
        // cornerAt never passes cornerCount, so the subtraction cannot wrap. With 10 corners sent
        // and 8 used, a face of 3 is refused because only 2 remain.
        if (size > cornerCount - cornerAt)
            Malformed("the faces use more corners than the " + std::to_string(cornerCount) + " sent");
        polygon.resize(size);
        hashes.resize(size);
        for (std::uint32_t c = 0; c < size; ++c) {
            // The position a corner a little further on names, fetched early; whether it is
            // sound is checked when its face is read.
            if (cornerAt + c + kAhead < cornerCount)
                fetch(cornerAt + c + kAhead);
            hashes[c] = ahead[(cornerAt + c) % kAheadRing];
            std::uint32_t index;
            std::memcpy(&index, corners + (cornerAt + c) * sizeof index, sizeof index);
            if (index >= positionCount)
                Malformed("a corner names position " + std::to_string(index) + " of " + std::to_string(positionCount));
            Vec3& position = polygon[c];
            std::memcpy(position.data(), positions + std::size_t(index) * sizeof position, sizeof position);
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
                throw std::runtime_error("vertex " + std::to_string(std::uint64_t(index) + 1) + " of body '" +
                                         Utf8FromWide(name) + "' has a non-finite coordinate");
        }
        cornerAt += size;
        builder.AddFace(polygon.data(), hashes.data(), size);
    }
    if (cornerAt != cornerCount)
        Malformed("the faces use " + std::to_string(cornerAt) + " of the " + std::to_string(cornerCount) +
                  " corners sent");
    // Each face read has at least three corners, so the builder is empty only when the face count
    // was 0.
    if (builder.Empty())
        return;
    Body body = builder.Finish(color);
    body.id = id;
    bodies.push_back(std::move(body));
}

} // namespace

std::vector<Body> BodiesFromSceneData(const unsigned char* data, std::size_t size)
{
    Cursor cursor(data, size);
    if (std::memcmp(cursor.Bytes(sizeof SceneData::kMagic, "signature"), SceneData::kMagic, sizeof SceneData::kMagic) != 0)
        Malformed("no signature");
    const std::uint32_t version = cursor.Number("version");
    if (version != SceneData::kVersion)
        Malformed("version " + std::to_string(version));
    const std::uint32_t kind = cursor.Number("kind");
    std::vector<Body> bodies;
    if (kind == SceneData::kRefusal) {
        const std::uint32_t length = cursor.Count(1, "refusal length");
        if (length == 0 || length > SceneData::kMaxRefusalBytes)
            Malformed("a refusal of " + std::to_string(length) + " bytes");
        const std::string reason = OneLine(cursor.Bytes(length, "refusal"), length);
        // The end mark must be the last thing in the block even for a refusal, so a truncated or
        // overlong message is reported as malformed instead.
        if (std::memcmp(cursor.Bytes(sizeof SceneData::kEndMagic, "end"), SceneData::kEndMagic, sizeof SceneData::kEndMagic) != 0 ||
            cursor.Left() != 0)
            Malformed("no end after the refusal");
        throw std::runtime_error(reason.empty() ? std::string("the file was refused") : reason);
    }
    if (kind != SceneData::kScene)
        Malformed("kind " + std::to_string(kind));
    // The smallest body: a name length, a colour flag and colour, and three counts.
    const std::uint32_t bodyCount = cursor.Count(8 * sizeof(std::uint32_t), "body count");
    // The body count is only a ceiling for the result, as bodies without faces are read but not
    // kept.
    for (std::uint32_t body = 0; body < bodyCount; ++body)
        ReadBody(cursor, bodies);
    if (std::memcmp(cursor.Bytes(sizeof SceneData::kEndMagic, "end"), SceneData::kEndMagic, sizeof SceneData::kEndMagic) != 0)
        Malformed("no end after the bodies");
    if (cursor.Left() != 0)
        Malformed(std::to_string(cursor.Left()) + " bytes after the end");
    // Reached with a well-formed block too, when it lists no bodies or none of them has a face.
    if (bodies.empty())
        throw std::runtime_error("the file holds no polygon");
    return bodies;
}

} // namespace KovaViewer
