/*
 * Counts what changed between two successive frames by walking both sorted body lists side by
 * side, as in a merge. A body found in one list only goes wholly to the new or the deleted
 * counters; one found in both counts as unchanged, and its cells are split by number. Count keeps
 * its frame for the next call to compare with, until Clear drops it.
 */
#include "RendererReportCounter.h"

#include <algorithm>
#include <tuple>

namespace KovaViewer {

namespace {

bool Before(const DrawnBody& a, const DrawnBody& b)
{
    return std::tie(a.generation, a.id) < std::tie(b.generation, b.id);
}

void AddNew(ZELVizCore::RendererReport& report, const DrawnBody& body)
{
    report.newBodies += 1;
    report.newFaces += body.faces;
    report.newEdges += body.edges;
    report.newVertices += body.vertices;
}

void AddDeleted(ZELVizCore::RendererReport& report, const DrawnBody& body)
{
    report.deletedBodies += 1;
    report.deletedFaces += body.faces;
    report.deletedEdges += body.edges;
    report.deletedVertices += body.vertices;
}

// Cells 1..min are in both frames; the rest are new or deleted, whichever side has them.
void Split(std::int32_t then, std::int32_t now, std::int32_t& unchanged, std::int32_t& added, std::int32_t& removed)
{
    // With 5 faces then and 3 now, 3 are unchanged, none is added and 2 are removed.
    unchanged += std::min(then, now);
    added += std::max(0, now - then);
    removed += std::max(0, then - now);
}

} // namespace

void RendererReportCounter::Count(std::vector<DrawnBody> frame)
{
    ZELVizCore::RendererReport report;
    auto then = m_previous.begin();
    auto now = frame.begin();
    while (then != m_previous.end() || now != frame.end()) {
        // Each end test comes before the dereference it guards. Both lists must ascend, or a body
        // in both could be counted as deleted and new.
        if (now == frame.end() || (then != m_previous.end() && Before(*then, *now))) {
            AddDeleted(report, *then++);
        } else if (then == m_previous.end() || Before(*now, *then)) {
            AddNew(report, *now++);
        } else {
            report.unchangedBodies += 1;
            Split(then->faces, now->faces, report.unchangedFaces, report.newFaces, report.deletedFaces);
            Split(then->edges, now->edges, report.unchangedEdges, report.newEdges, report.deletedEdges);
            Split(then->vertices, now->vertices, report.unchangedVertices, report.newVertices,
                  report.deletedVertices);
            ++then;
            ++now;
        }
    }
    m_report = report;
    m_previous = std::move(frame);
}

void RendererReportCounter::Clear()
{
    m_report = ZELVizCore::RendererReport();
    m_previous.clear();
}

} // namespace KovaViewer
