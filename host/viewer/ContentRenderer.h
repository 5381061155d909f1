#pragma once
// The session's content renderer: draws frames with OpenGL into an OSMesa buffer and keeps the
// renderer report and the render time report.
//
// A frame draws every shown body as shaded faces in its colour (the highlighted entity in the
// highlight colour), then the view objects when they are on: a ground grid under the scene and
// an axis triad at the origin. Each body's triangles go to a vertex buffer once, the first time
// the body is drawn, so a frame costs only the draw calls.
//
// Renderer report: while the report mode is on, each frame replaces the twelve counters by
// comparing the model entities it draws (for every shown body: the body, its faces, edges and
// vertices; never view objects or lights) with those of the previous counted frame. A frame
// drawn while the mode is off changes neither the counters nor the previous counted frame.
// ClearReport zeroes the counters and forgets the previous frame.
//
// Render time report: while enabled, each frame records, in this order, "Cull" (choosing and
// counting what is drawn), "Draw" (GL commands up to their completion), "Read back" (taking the
// pixels from the renderer's buffer) and "Total", in milliseconds. While disabled it is empty.

#include "KovaCore/Camera.h"
#include "KovaViewer/ViewerSession.h"
#include "OffscreenContext.h"
#include "RendererReportCounter.h"
#include "Scene.h"
#include "ZELVizCore/Reports.h"

#include <map>
#include <optional>
#include <utility>

namespace KovaViewer {

struct FrameInput {
    const Scene& scene;
    const std::vector<Light>& lights;
    CameraVectors camera;
    bool viewObjects;
    std::optional<ZELVizCore::EntityId> highlight;
};

// RGBA pixels, bottom row first as GL reads them.
struct FrameImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class ContentRenderer final : public KovaCore::IContentRenderer,
                              public ZELVizCore::IRendererReportProvider,
                              public ZELVizCore::IRenderTimeReportProvider {
public:
    ContentRenderer(int width, int height);
    ~ContentRenderer() override;

    void Render(const FrameInput& frame);

    // Throws std::invalid_argument unless both are in 1..8192.
    void SetFrameSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Null before the first frame.
    const FrameImage* LastFrame() const { return m_lastFrame.rgba.empty() ? nullptr : &m_lastFrame; }

    void SetReportMode(bool on) { m_reportMode = on; }
    bool ReportMode() const { return m_reportMode; }

    // ZELVizCore::IRendererReportProvider
    void ClearReport() override;
    const ZELVizCore::RendererReport& GetReport() const override;
    // ZELVizCore::IRenderTimeReportProvider
    void EnableTimeReport(const bool& on) override;
    const ZELVizCore::TimeReport& GetTimeReport() const override;

    static constexpr int kMaxFrameSide = 8192;
    static constexpr float kBackground[3] = {0.93f, 0.94f, 0.96f};
    static constexpr float kHighlight[3] = {1.0f, 0.85f, 0.0f};

private:
    // A body's triangles in a GL vertex buffer (position and face normal per corner); the
    // triangles of face f are the corners faceFirst[f] .. faceFirst[f + 1]. The buffer belongs
    // to m_context and is deleted while it is current.
    struct GpuMesh {
        unsigned buffer = 0;
        std::vector<std::uint32_t> faceFirst;
    };
    using MeshKey = std::pair<std::uint64_t, std::uint64_t>;  // (generation, body id)

    const GpuMesh& MeshOf(const Body& body, std::uint64_t generation);
    void ReleaseMeshesNotIn(const Scene& scene);
    void DrawScene(const FrameInput& frame, const std::vector<const Body*>& shown);

    OffscreenContext m_context;
    std::map<MeshKey, GpuMesh> m_meshes;
    int m_width;
    int m_height;
    FrameImage m_lastFrame;

    bool m_reportMode = false;
    RendererReportCounter m_counter;
    bool m_timeReportEnabled = false;
    ZELVizCore::TimeReport m_timeReport;
};

} // namespace KovaViewer
