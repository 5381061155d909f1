#include "Scene.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace KovaViewer {

namespace {

std::uint32_t BitsOf(float value)
{
    // -0 and +0 are the same position.
    if (value == 0.0f)
        value = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

std::size_t BodyBuilder::PositionHash::operator()(const std::array<std::uint32_t, 3>& key) const
{
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint32_t part : key) {
        hash ^= part;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

BodyBuilder::BodyBuilder(std::wstring name)
{
    m_body.name = std::move(name);
}

std::uint32_t BodyBuilder::VertexFor(const Vec3& position)
{
    const std::array<std::uint32_t, 3> key{{BitsOf(position[0]), BitsOf(position[1]), BitsOf(position[2])}};
    const auto next = static_cast<std::uint32_t>(m_body.vertices.size());
    const auto inserted = m_vertexOf.emplace(key, next);
    if (inserted.second)
        m_body.vertices.push_back(position);
    return inserted.first->second;
}

void BodyBuilder::AddEdge(std::uint32_t a, std::uint32_t b)
{
    if (a == b)
        return;
    const std::uint32_t low = std::min(a, b);
    const std::uint32_t high = std::max(a, b);
    const std::uint64_t key = (std::uint64_t(low) << 32) | high;
    if (m_edgeOf.emplace(key, static_cast<std::uint32_t>(m_body.edges.size())).second)
        m_body.edges.push_back({{low, high}});
}

void BodyBuilder::AddFace(const Vec3* corners, std::size_t count)
{
    if (count < 3)
        return;
    if (m_body.faceCorners.size() + count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("body has too many face corners");
    const std::size_t first = m_body.faceCorners.size();
    for (std::size_t i = 0; i < count; ++i)
        m_body.faceCorners.push_back(VertexFor(corners[i]));
    for (std::size_t i = 0; i < count; ++i)
        AddEdge(m_body.faceCorners[first + i], m_body.faceCorners[first + (i + 1) % count]);
    m_body.faceStart.push_back(static_cast<std::uint32_t>(m_body.faceCorners.size()));
}

Body BodyBuilder::Finish(const Color& color)
{
    m_body.color = color;
    if (!m_body.vertices.empty()) {
        m_body.boundsMin = m_body.boundsMax = m_body.vertices.front();
        for (const Vec3& v : m_body.vertices)
            for (int axis = 0; axis < 3; ++axis) {
                m_body.boundsMin[axis] = std::min(m_body.boundsMin[axis], v[axis]);
                m_body.boundsMax[axis] = std::max(m_body.boundsMax[axis], v[axis]);
            }
    }
    m_vertexOf.clear();
    m_edgeOf.clear();
    return std::move(m_body);
}

std::vector<Light> DefaultLights()
{
    return {{L"key", {{0.35f, 0.55f, 0.76f}}, {{0.75f, 0.75f, 0.75f}}},
            {L"fill", {{-0.6f, -0.3f, 0.74f}}, {{0.30f, 0.30f, 0.32f}}}};
}

Body* Scene::Find(std::uint64_t id)
{
    auto it = std::lower_bound(bodies.begin(), bodies.end(), id,
                               [](const Body& body, std::uint64_t key) { return body.id < key; });
    return it != bodies.end() && it->id == id ? &*it : nullptr;
}

const Body* Scene::Find(std::uint64_t id) const
{
    return const_cast<Scene*>(this)->Find(id);
}

void Scene::Bounds(Vec3& low, Vec3& high) const
{
    if (bodies.empty()) {
        low = {{-0.5f, -0.5f, -0.5f}};
        high = {{0.5f, 0.5f, 0.5f}};
        return;
    }
    low = bodies.front().boundsMin;
    high = bodies.front().boundsMax;
    for (const Body& body : bodies)
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], body.boundsMin[axis]);
            high[axis] = std::max(high[axis], body.boundsMax[axis]);
        }
}

} // namespace KovaViewer
