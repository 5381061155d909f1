#pragma once
// The reports a content renderer can keep: the renderer report (what a frame drew compared
// with the previous counted frame) and the render time report (milliseconds per phase).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZELVizCore {

struct RendererReport {
    std::int32_t newBodies = 0;
    std::int32_t newFaces = 0;
    std::int32_t newEdges = 0;
    std::int32_t newVertices = 0;
    std::int32_t unchangedBodies = 0;
    std::int32_t unchangedFaces = 0;
    std::int32_t unchangedEdges = 0;
    std::int32_t unchangedVertices = 0;
    std::int32_t deletedBodies = 0;
    std::int32_t deletedFaces = 0;
    std::int32_t deletedEdges = 0;
    std::int32_t deletedVertices = 0;
};

class IRendererReportProvider {
public:
    virtual ~IRendererReportProvider() = default;
    virtual void ClearReport() = 0;
    // Valid until the next frame or clear.
    virtual const RendererReport& GetReport() const = 0;
};

// Ordered (name, value) pairs.
using TimeReport = std::vector<std::pair<std::wstring, double>>;

class IRenderTimeReportProvider {
public:
    virtual ~IRenderTimeReportProvider() = default;
    virtual void EnableTimeReport(const bool& on) = 0;
    // Valid until the next frame or switch.
    virtual const TimeReport& GetTimeReport() const = 0;
};

} // namespace ZELVizCore
