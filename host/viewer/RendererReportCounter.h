#pragma once
// The counting behind the renderer report.
//
// A frame is the list of bodies it drew, each with its numbers of faces, edges and vertices.
// An entity is identified by (scene generation, body id, dimension, cell number); cells are
// numbered 1..n within a body, so two frames share exactly the first min(n_then, n_now) cells
// of a body both drew. Comparing per body is therefore the same as comparing entity sets, at a
// cost that does not grow with the size of the meshes.

#include "ZELVizCore/Reports.h"

#include <cstdint>
#include <vector>

namespace KovaViewer {

struct DrawnBody {
    std::uint64_t generation = 0;
    std::uint64_t id = 0;
    std::int32_t faces = 0;
    std::int32_t edges = 0;
    std::int32_t vertices = 0;
};

class RendererReportCounter {
public:
    // Replaces the counters by the comparison of this frame with the previous counted one,
    // which this frame then becomes. The frame must be in ascending (generation, id) order.
    void Count(std::vector<DrawnBody> frame);
    // Zero counters, and no previous frame: the next frame counts everything as new.
    void Clear();
    const ZELVizCore::RendererReport& Report() const { return m_report; }

private:
    ZELVizCore::RendererReport m_report;
    std::vector<DrawnBody> m_previous;
};

} // namespace KovaViewer
