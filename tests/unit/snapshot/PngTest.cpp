// PNG files: the bytes are the same for the same image, images survive a round trip, and broken
// files are refused with their path and the cause.

#include "SnapshotTestSupport.h"

#include "snapshot/FileWriting.h"
#include "snapshot/Png.h"

#include <gtest/gtest.h>

#include <png.h>

#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Encodes images to files and to memory, reads them back and compares pixels, bytes and error
// texts. Sample gives the picture for the round trip and the bytes that are then cut or altered
// into broken files, while ErrorOf turns a thrown runtime_error into text the tests can match.
// Files in other pixel layouts are written with libpng directly, so DecodePng also meets bytes
// that EncodePng did not make.
Image Sample()
{
    Image image = SmoothDisc(37, 23, 15.2, 11.7, 9.1);
    // Colour under alpha 0 cannot be seen, but the round trip must keep it. Multiplying colour by
    // alpha on the way would turn this pixel into 0,0,0,0.
    Set(image, 0, 0, {255, 0, 0, 0});
    Set(image, 1, 0, {10, 20, 30, 128});
    return image;
}

// Other exception types pass through and fail the calling test. The text for a normal return
// begins like none of the expected messages, so an action that does not throw fails its check.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(Png, SameImageSameBytesAndRoundTrip)
{
    ScratchFolder folder;
    const Image image = Sample();
    WritePngFile(folder.Path("one.png"), image);
    WritePngFile(folder.Path("two.png"), image);
    const auto one = ReadFileBytes(folder.Path("one.png"), 1 << 20);
    EXPECT_EQ(one, ReadFileBytes(folder.Path("two.png"), 1 << 20));
    // The file holds the encoded bytes and nothing else, so encoding in memory and writing to disk
    // are interchangeable.
    EXPECT_EQ(one, EncodePng(image));
    EXPECT_EQ(ReadPngFile(folder.Path("one.png")), image);
    // Writing again replaces the file whole.
    const Image other = Filled(3, 2, {1, 2, 3, 4});
    WritePngFile(folder.Path("one.png"), other);
    EXPECT_EQ(ReadPngFile(folder.Path("one.png")), other);
    // Three writes went to two names, so a third file here would be something left behind by the
    // replacing.
    EXPECT_EQ(QDir(QString::fromStdString(folder.Root())).entryList(QDir::Files).size(), 2);
}

// Grey, grey with alpha, RGB without alpha and palette files all decode to the RGBA they show.
TEST(Png, OtherLayoutsDecodeToRgba)
{
    struct Case {
        const char* name;
        png_uint_32 format;
        std::vector<std::uint8_t> pixels; // two pixels in the file's layout
        std::vector<std::uint8_t> rgba;
    };
    const Case cases[] = {
        {"grey", PNG_FORMAT_GRAY, {10, 250}, {10, 10, 10, 255, 250, 250, 250, 255}},
        {"grey and alpha", PNG_FORMAT_GA, {10, 0, 250, 128}, {10, 10, 10, 0, 250, 250, 250, 128}},
        {"RGB", PNG_FORMAT_RGB, {1, 2, 3, 200, 100, 50}, {1, 2, 3, 255, 200, 100, 50, 255}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 1;
        image.format = row.format;
        // Goes in as the room available, 4096 bytes, and comes back as the number of bytes
        // written. The resize after the call cuts the unused rest off before decoding.
        png_alloc_size_t size = 1 << 12;
        std::vector<std::uint8_t> bytes(size);
        // The 0 before the pixels asks for no conversion to 8 bits, and the 0 after them is the
        // row stride, which libpng takes as rows packed without gaps. No colour map goes with
        // these formats.
        ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, row.pixels.data(), 0, nullptr));
        bytes.resize(size);
        const Image decoded = DecodePng(bytes, row.name);
        EXPECT_EQ(decoded.width, 2);
        EXPECT_EQ(decoded.height, 1);
        EXPECT_EQ(decoded.rgba, row.rgba);
    }
    // A palette with transparency.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 2;
    const std::uint8_t colours[] = {255, 0, 0, 255, 0, 0, 255, 64};
    // Each palette entry is four bytes of RGBA, so the indices 0, 1, 0 show red, a blue of alpha
    // 64, and red again.
    const std::uint8_t indices[] = {0, 1, 0};
    png_alloc_size_t size = 1 << 12;
    std::vector<std::uint8_t> bytes(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, indices, 0, colours));
    bytes.resize(size);
    EXPECT_EQ(DecodePng(bytes, "palette").rgba,
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 64, 255, 0, 0, 255}));

    // An index beyond a palette of three entries (two bits a pixel, so index 3 can be written):
    // a broken file, not pixels that differ.
    image.colormap_entries = 3;
    const std::uint8_t three[] = {255, 0, 0, 255, 0, 0, 255, 64, 0, 255, 0, 255};
    const std::uint8_t beyond[] = {0, 3, 2};
    // The earlier write left its own byte count in size, so the full room has to be set again
    // before the next one.
    size = 1 << 12;
    bytes.assign(size, 0);
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, beyond, 0, three));
    bytes.resize(size);
    const std::string error = ErrorOf([&] { DecodePng(bytes, "beyond.png"); });
    // rfind with position 0 can match at the very start only, which makes this a test for a
    // prefix.
    EXPECT_EQ(error.rfind("beyond.png: not a readable PNG file (", 0), 0u) << error;
    EXPECT_NE(error.find("a palette index beyond the palette"), std::string::npos) << error;
}

TEST(Png, BrokenFilesAreRefusedWithPathAndCause)
{
    ScratchFolder folder;
    const std::vector<std::uint8_t> good = EncodePng(Sample());
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    WriteFileReplacing(folder.Path("cut.png"), cut);
    WriteFileReplacing(folder.Path("text.png"), std::string("not an image"));
    // A header altered to claim 100000 x 100000 pixels (its checksum no longer fits).
    std::vector<std::uint8_t> huge = good;
    const std::uint8_t size[] = {0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0};
    // Eight bytes of signature, four of chunk length and four of chunk type come first, so the
    // width starts at byte 16 and the height at byte 20, both with the high byte first.
    std::copy(std::begin(size), std::end(size), huge.begin() + 16);
    WriteFileReplacing(folder.Path("huge.png"), huge);

    struct Case {
        const char* name;
        std::string path;
        std::string start;
    };
    // Opening a directory for reading can succeed on POSIX systems, so a folder needs a cause of
    // its own. The altered header pins down only the path, because its size and its checksum are
    // both wrong and either may be reported.
    const Case cases[] = {
        {"missing", folder.Path("none.png"), "cannot read " + folder.Path("none.png") + ": No such file"},
        {"a folder", folder.Root(), "cannot read " + folder.Root() + ": not a regular file (a directory)"},
        {"not a PNG", folder.Path("text.png"), folder.Path("text.png") + ": not a readable PNG file ("},
        {"cut short", folder.Path("cut.png"), folder.Path("cut.png") + ": not a readable PNG file ("},
        {"altered header", folder.Path("huge.png"), folder.Path("huge.png") + ": "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string error = ErrorOf([&] { ReadPngFile(row.path); });
        EXPECT_EQ(error.rfind(row.start, 0), 0u) << error;
    }
    // The writer does not create missing parent folders; it reports the path it was given.
    EXPECT_EQ(ErrorOf([&] { WritePngFile(folder.Path("no/such/folder.png"), Sample()); })
                  .rfind("cannot write " + folder.Path("no/such/folder.png") + ": No such file", 0),
              0u);
    // An image without pixels has no PNG form. The test asks for an error but leaves its wording
    // open.
    EXPECT_NE(ErrorOf([] { EncodePng(Image()); }), "(no error)");
}

} // namespace
} // namespace KovaSnapshotTest
