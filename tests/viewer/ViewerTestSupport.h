#pragma once
// Helpers shared by the viewer tests: fixture paths, reading frames back from PNG files, and a
// report that records what a view writes into it.

#include "KovaViewer/ViewerSession.h"
#include "ZELVizCore/AReport.h"
#include "ZELVizCore/Reports.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KovaViewerTest {

std::string Fixture(const std::string& name);

// A folder of its own under the temporary folder ($TMPDIR, else /tmp), removed with whatever
// it holds when the object goes: the files a test makes go in one.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // A path inside it.
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// An 8-bit RGBA picture, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Reads a PNG file; fails the current test (and answers an empty picture) when it cannot.
Picture ReadPng(const std::string& path);

// Draws one frame and reads it back through a PNG file, the way a user would see it.
Picture DrawAndRead(KovaViewer::ViewerSession& session, const std::string& name);

// Whether an RGBA pixel has the background colour, within a small margin.
bool IsBackground(const std::uint8_t* pixel);
// Pixels whose colour differs from the background.
std::size_t NonBackgroundPixels(const Picture& picture);
// Pixels whose channel (0 red, 1 green, 2 blue) clearly dominates the other two.
std::size_t PixelsDominatedBy(const Picture& picture, int channel);
std::size_t DifferingPixels(const Picture& a, const Picture& b);

// The renderer report of a session, through the interface the commands use.
ZELVizCore::RendererReport ReportOf(KovaViewer::ViewerSession& session);
ZELVizCore::IRendererReportProvider& ReportProviderOf(KovaViewer::ViewerSession& session);

// One element a view wrote, with its attribute values as text.
struct RecordedElement {
    std::string name;
    std::map<std::string, std::wstring> attributes;
    std::vector<RecordedElement> children;

    std::wstring Attribute(const std::string& key) const;
    // The direct children with the given element name.
    std::vector<const RecordedElement*> ChildrenNamed(const std::string& elementName) const;
    // The first direct child whose "Name" attribute is the given text, or null.
    const RecordedElement* ChildWithName(const std::wstring& nameAttribute) const;
};

// Records the building calls of a view; it also fails the test on a call out of order
// (an element outside the report, StartReport twice, EndReport with open elements).
class RecordingReport final : public ZELVizCore::AReport {
public:
    void StartReport(const std::string& name) override;
    void EndReport() override;
    void OpenElement(const std::string& name) override;
    void CloseElement() override;
    void SetAttribute(const std::string& name, bool value) override;
    void SetAttribute(const std::string& name, std::uint64_t value) override;
    void SetAttribute(const std::string& name, const std::wstring& value) override;
    void SetAttribute(const std::string& name, double value) override;
    void AddComment(const std::wstring& text) override;
    void AddText(const std::wstring& text) override;

    bool Ended() const { return m_ended; }
    const RecordedElement& Root() const { return m_root; }

private:
    std::wstring ToTextImpl() const override { return std::wstring(); }
    bool SaveToImpl(const std::wstring&) const override { return false; }
    bool RestoreImpl(const std::wstring&) override { return false; }
    bool CompareImpl(const AReport&, std::wstring&, std::string&) const override { return false; }

    RecordedElement* Current();

    RecordedElement m_root;
    std::vector<RecordedElement*> m_open;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace KovaViewerTest
