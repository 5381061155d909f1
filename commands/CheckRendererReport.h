#pragma once

#include "module/DebugCommandBase.h"

namespace Kova::DebugScriptCommands {

// Compares the renderer report of the current session's renderer with twelve expected counters
// and fails with one line per differing counter.
class CheckRendererReport : public DebugCommandBase {
public:
    CheckRendererReport();
    ~CheckRendererReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    int m_newBodies{};
    int m_newFaces{};
    int m_newEdges{};
    int m_newVertices{};
    int m_unchangedBodies{};
    int m_unchangedFaces{};
    int m_unchangedEdges{};
    int m_unchangedVertices{};
    int m_deletedBodies{};
    int m_deletedFaces{};
    int m_deletedEdges{};
    int m_deletedVertices{};
    bool m_result{};
};

} // namespace Kova::DebugScriptCommands
