/*
 * Gives the viewer tests two ways to look at a session's output. One draws a frame, saves it as a
 * PNG file in a scratch folder and reads it back as RGBA bytes, on which the pixel counters work.
 * The other records the calls a view makes on a report as a tree of elements, which tests then
 * search by element name or attribute. Problems met on the way are mostly reported as failures of
 * the running test, while a missing scratch folder or report provider throws.
 */
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace KovaViewerTest {

// The folder is a macro set by the build. Whether the file exists is not checked, so tests can
// also ask for the path of a file that is not there.
std::string Fixture(const std::string& name)
{
    return std::string(KOVA_VIEWER_FIXTURES) + "/" + name;
}

ScratchFolder::ScratchFolder()
{
    const char* temporary = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would end up directly under the root.
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                          "/kova_viewer_XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder, so it needs the string's own
    // writable buffer. Afterwards the pattern holds the real, unique name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder like " + pattern + ": " + std::strerror(errno));
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // Links are removed, never followed.
    std::error_code error;
    // The overload with an error code does not report file system errors by exception, which
    // matters in a destructor; the error becomes a test failure instead.
    std::filesystem::remove_all(m_path, error);
    if (error)
        ADD_FAILURE() << "cannot remove the scratch folder " << m_path << ": " << error.message();
}

Picture ReadPng(const std::string& path)
{
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << image.message;
        return picture;
    }
    // Has to be set before PNG_IMAGE_SIZE, which works out the buffer from the format: four bytes
    // a pixel, so 3072 bytes for a picture of 32 by 24.
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
        png_image_free(&image);
        // A new, empty picture, because the one being filled already has its size set but no valid
        // pixels.
        return Picture();
    }
    return picture;
}

Picture DrawAndRead(KovaViewer::ViewerSession& session, const std::string& name)
{
    session.Display();
    // Lives until the function returns, so the picture is read completely before the file is
    // deleted.
    const ScratchFolder scratch;
    const std::string path = scratch.Path(name + ".png");
    session.SaveImage(path);
    return ReadPng(path);
}

namespace {

// The background as the renderer clears to it (0.93, 0.94, 0.96), in bytes.
const int kBackground[3] = {237, 240, 245};

} // namespace

// Compares red, green and blue, each with a margin of 6, and ignores alpha. The reference bytes
// are the clear colour times 255, rounded: 0.93 gives 237, so red passes from 231 to 243.
bool IsBackground(const std::uint8_t* pixel)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(pixel[c] - kBackground[c]) > 6)
            return false;
    return true;
}

std::size_t NonBackgroundPixels(const Picture& picture)
{
    std::size_t count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            count += !IsBackground(picture.At(x, y));
    return count;
}

std::size_t PixelsDominatedBy(const Picture& picture, int channel)
{
    std::size_t count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = picture.At(x, y);
            // The stronger of the other two channels, found by counting on modulo 3; channel has
            // to be 0, 1 or 2.
            const int others = std::max(pixel[(channel + 1) % 3], pixel[(channel + 2) % 3]);
            // With 80 as the stronger other channel a value must exceed 180. The floor of 60 keeps
            // out nearly black pixels, where 21 against 0 would be enough.
            if (pixel[channel] > 60 && pixel[channel] > 2 * others + 20)
                ++count;
        }
    return count;
}

// Counts pixels whose red, green or blue differs at all; alpha is left out. Pictures of different
// sizes fail the test and give 0, so a caller must not take 0 alone as proof that they are equal.
std::size_t DifferingPixels(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height) {
        ADD_FAILURE() << "pictures of different sizes";
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        if (std::memcmp(&a.rgba[i], &b.rgba[i], 3) != 0)
            ++count;
    return count;
}

// Returns a reference and so has no null to answer with; a renderer without this interface ends in
// an exception.
ZELVizCore::IRendererReportProvider& ReportProviderOf(KovaViewer::ViewerSession& session)
{
    auto* provider = dynamic_cast<ZELVizCore::IRendererReportProvider*>(session.GetContentRenderer());
    if (!provider)
        throw std::logic_error("the content renderer keeps no renderer report");
    return *provider;
}

ZELVizCore::RendererReport ReportOf(KovaViewer::ViewerSession& session)
{
    return ReportProviderOf(session).GetReport();
}

// The placeholder tells an attribute that was never written from one written as empty text.
std::wstring RecordedElement::Attribute(const std::string& key) const
{
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::wstring(L"<none>") : found->second;
}

// The pointers lead into this element's own children, so they hold only while the element lives
// and its list is not changed.
std::vector<const RecordedElement*> RecordedElement::ChildrenNamed(const std::string& elementName) const
{
    std::vector<const RecordedElement*> found;
    for (const RecordedElement& child : children)
        if (child.name == elementName)
            found.push_back(&child);
    return found;
}

const RecordedElement* RecordedElement::ChildWithName(const std::wstring& nameAttribute) const
{
    for (const RecordedElement& child : children)
        if (child.Attribute("Name") == nameAttribute)
            return &child;
    return nullptr;
}

// The innermost open element. Outside the root it fails the test and answers null, and callers
// then drop the call.
RecordedElement* RecordingReport::Current()
{
    if (m_open.empty()) {
        ADD_FAILURE() << "report call outside the root element";
        return nullptr;
    }
    return m_open.back();
}

void RecordingReport::StartReport(const std::string& name)
{
    EXPECT_FALSE(m_started) << "StartReport called twice";
    m_started = true;
    m_root.name = name;
    // The stack points into this object, so a recorder must stay where it is while elements are
    // open.
    m_open.push_back(&m_root);
}

void RecordingReport::EndReport()
{
    EXPECT_EQ(m_open.size(), 1u) << "EndReport with elements still open";
    // With the stack empty, a later call that needs an open element is caught by Current.
    m_open.clear();
    m_ended = true;
}

void RecordingReport::OpenElement(const std::string& name)
{
    if (RecordedElement* parent = Current()) {
        parent->children.push_back(RecordedElement{name, {}, {}});
        // Adding a child can move its siblings in memory, but those are closed by then. The stack
        // holds only ancestors, which sit in other lists, so its pointers stay valid.
        m_open.push_back(&parent->children.back());
    }
}

void RecordingReport::CloseElement()
{
    // The root stays on the stack until EndReport, so one remaining entry means there is nothing
    // left to close.
    if (m_open.size() <= 1)
        ADD_FAILURE() << "CloseElement without an open element";
    else
        m_open.pop_back();
}

void RecordingReport::SetAttribute(const std::string& name, bool value)
{
    if (RecordedElement* element = Current())
        element->attributes[name] = value ? L"true" : L"false";
}

void RecordingReport::SetAttribute(const std::string& name, std::uint64_t value)
{
    if (RecordedElement* element = Current())
        element->attributes[name] = std::to_wstring(value);
}

void RecordingReport::SetAttribute(const std::string& name, const std::wstring& value)
{
    if (RecordedElement* element = Current())
        element->attributes[name] = value;
}

void RecordingReport::SetAttribute(const std::string& name, double value)
{
    if (RecordedElement* element = Current())
        element->attributes[name] = std::to_wstring(value);
}

// Comments and free text are dropped, so tests cannot see them in the recorded tree.
void RecordingReport::AddComment(const std::wstring&) {}
void RecordingReport::AddText(const std::wstring&) {}

} // namespace KovaViewerTest
