#include "Scene.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <limits>
#include <random>
#include <stdexcept>

namespace KovaViewer {

namespace {

inline std::uint32_t BitsOf(float value)
{
    // -0 and +0 are the same position.
    if (value == 0.0f)
        value = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A 64-bit finaliser (Stafford's mix 13): every input bit moves every output bit, so that the
// low bits a table takes are good even for positions on a regular grid.
inline std::uint64_t Mix(std::uint64_t value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

// Drawn once per process, so that a file cannot be made of positions or edges that all land in
// one run of slots (the mix alone can be inverted).
std::uint64_t HashSeed()
{
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    return seed;
}

std::uint64_t EdgeHash(std::uint64_t key)
{
    return Mix(key ^ HashSeed());
}

inline std::uint64_t PositionHash(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return Mix((std::uint64_t(x) << 32 | y) ^ Mix(z ^ HashSeed()));
}

constexpr std::uint32_t kNoVertex = 0xFFFFFFFFu;
// No edge joins a vertex to itself, so this never is an edge's key.
constexpr std::uint64_t kNoEdge = ~std::uint64_t(0);

std::size_t SlotsFor(std::size_t entries)
{
    std::size_t slots = 16;
    while (slots < entries * 2)
        slots *= 2;
    return slots;
}

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a table is an ordinary allocation; under the address sanitizer every table is, so
// that it keeps watching the tables' bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kHugeTableBytes = ~std::size_t(0);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kHugeTableBytes = ~std::size_t(0);
#else
constexpr std::size_t kHugeTableBytes = std::size_t(4) << 20;
#endif
#else
constexpr std::size_t kHugeTableBytes = std::size_t(4) << 20;
#endif

std::size_t WholeHugePages(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// Asks for huge pages under the whole 2 MB stretches of a block not yet written to (a hint):
// filling a large body's arrays otherwise costs a page fault every 4 KB.
void AdviseHugePages(const void* block, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (bytes < kHugeTableBytes)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

template <typename T>
void ReserveLarge(std::vector<T>& items, std::size_t count)
{
    if (count <= items.capacity())
        return;
    items.reserve(count);
    AdviseHugePages(items.data(), items.capacity() * sizeof(T));
}

} // namespace

void* AllocateTable(std::size_t bytes)
{
    if (bytes < kHugeTableBytes)
        return ::operator new(bytes);
    const std::size_t size = WholeHugePages(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    // One huge page more than needed, so that the table can start on a huge page's boundary.
    const std::size_t mapped = size + kHugePage;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(mapping, aligned - start);
    if (start + mapped > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), start + mapped - (aligned + size));
    void* table = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(table, size, MADV_HUGEPAGE);  // a hint: without huge pages the table still works
#endif
    return table;
}

void FreeTable(void* table, std::size_t bytes) noexcept
{
    if (bytes < kHugeTableBytes)
        ::operator delete(table);
    else
        ::munmap(table, WholeHugePages(bytes));
}

BodyBuilder::BodyBuilder(std::wstring name)
{
    m_body.name = std::move(name);
}

void BodyBuilder::Reserve(std::size_t positions, std::size_t faces, std::size_t corners)
{
    ReserveLarge(m_body.vertices, positions);
    ReserveLarge(m_body.faceStart, faces + 1);
    ReserveLarge(m_body.faceCorners, corners);
    if (SlotsFor(positions) > m_vertexSlots.size())
        GrowVertexSlots(SlotsFor(positions));
}

void BodyBuilder::GrowVertexSlots(std::size_t slots)
{
    m_vertexSlots.assign(slots, kNoVertex);
    const std::size_t mask = slots - 1;
    for (std::uint32_t index = 0; index < m_body.vertices.size(); ++index) {
        const Vec3& v = m_body.vertices[index];
        std::size_t slot = PositionHash(BitsOf(v[0]), BitsOf(v[1]), BitsOf(v[2])) & mask;
        while (m_vertexSlots[slot] != kNoVertex)
            slot = (slot + 1) & mask;
        m_vertexSlots[slot] = index;
    }
}

void BodyBuilder::GrowEdgeSlots(std::size_t slots)
{
    m_edgeSlots.assign(slots, kNoEdge);
    const std::size_t mask = slots - 1;
    for (const auto& edge : m_body.edges) {
        const std::uint64_t key = (std::uint64_t(edge[0]) << 32) | edge[1];
        std::size_t slot = EdgeHash(key) & mask;
        while (m_edgeSlots[slot] != kNoEdge)
            slot = (slot + 1) & mask;
        m_edgeSlots[slot] = key;
    }
}

std::uint32_t BodyBuilder::VertexFor(const Vec3& position, std::uint64_t hash)
{
    if ((m_body.vertices.size() + 1) * 2 > m_vertexSlots.size())
        GrowVertexSlots(SlotsFor(m_body.vertices.size() + 1));
    const std::uint32_t x = BitsOf(position[0]), y = BitsOf(position[1]), z = BitsOf(position[2]);
    const std::size_t mask = m_vertexSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t index = m_vertexSlots[slot];
        if (index == kNoVertex) {
            const auto next = static_cast<std::uint32_t>(m_body.vertices.size());
            m_vertexSlots[slot] = next;
            m_body.vertices.push_back(position);
            return next;
        }
        const Vec3& known = m_body.vertices[index];
        if (BitsOf(known[0]) == x && BitsOf(known[1]) == y && BitsOf(known[2]) == z)
            return index;
    }
}

std::uint64_t BodyBuilder::Prefetch(const Vec3& position) const
{
    const std::uint64_t hash = PositionHash(BitsOf(position[0]), BitsOf(position[1]), BitsOf(position[2]));
    if (!m_vertexSlots.empty())
        __builtin_prefetch(&m_vertexSlots[hash & (m_vertexSlots.size() - 1)]);
    return hash;
}

void BodyBuilder::CollectEdges()
{
    // A closed triangle mesh has half as many edges as corners.
    const std::size_t corners = m_body.faceCorners.size();
    ReserveLarge(m_body.edges, corners / 2 + 1);
    GrowEdgeSlots(SlotsFor(corners / 2 + 1));
    // The keys of a run of edges are worked out first, so that the slot of an edge a little
    // further on is being fetched while this one is looked up: a large body's edges are spread
    // over a table far larger than the caches.
    constexpr std::size_t kRun = 4096;
    constexpr std::size_t kAhead = 32;
    std::vector<std::uint64_t> keys;
    keys.reserve(kRun + 4);
    const std::size_t faces = m_body.FaceCount();
    std::size_t face = 0;
    while (face < faces) {
        keys.clear();
        for (; face < faces && keys.size() < kRun; ++face) {
            const std::uint32_t* corner = m_body.faceCorners.data() + m_body.faceStart[face];
            const std::size_t count = m_body.CornerCount(face);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t a = corner[i];
                const std::uint32_t b = corner[i + 1 == count ? 0 : i + 1];
                if (a != b)
                    keys.push_back((std::uint64_t(std::min(a, b)) << 32) | std::max(a, b));
            }
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k + kAhead < keys.size())
                __builtin_prefetch(&m_edgeSlots[EdgeHash(keys[k + kAhead]) & (m_edgeSlots.size() - 1)]);
            const std::uint64_t key = keys[k];
            if ((m_body.edges.size() + 1) * 2 > m_edgeSlots.size())
                GrowEdgeSlots(SlotsFor(m_body.edges.size() + 1));
            const std::size_t mask = m_edgeSlots.size() - 1;
            for (std::size_t slot = EdgeHash(key) & mask;; slot = (slot + 1) & mask) {
                if (m_edgeSlots[slot] == key)
                    break;
                if (m_edgeSlots[slot] == kNoEdge) {
                    m_edgeSlots[slot] = key;
                    m_body.edges.push_back({{static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key)}});
                    break;
                }
            }
        }
    }
}

void BodyBuilder::AddFace(const Vec3* corners, std::size_t count)
{
    if (count < 3)
        return;
    if (m_body.faceCorners.size() + count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("body has too many face corners");
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& v = corners[i];
        m_body.faceCorners.push_back(VertexFor(v, PositionHash(BitsOf(v[0]), BitsOf(v[1]), BitsOf(v[2]))));
    }
    m_body.faceStart.push_back(static_cast<std::uint32_t>(m_body.faceCorners.size()));
}

void BodyBuilder::AddFace(const Vec3* corners, const std::uint64_t* hashes, std::size_t count)
{
    if (count < 3)
        return;
    if (m_body.faceCorners.size() + count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("body has too many face corners");
    for (std::size_t i = 0; i < count; ++i)
        m_body.faceCorners.push_back(VertexFor(corners[i], hashes[i]));
    m_body.faceStart.push_back(static_cast<std::uint32_t>(m_body.faceCorners.size()));
}

Body BodyBuilder::Finish(const Color& color)
{
    m_vertexSlots = decltype(m_vertexSlots)();
    CollectEdges();
    m_body.color = color;
    if (!m_body.vertices.empty()) {
        m_body.boundsMin = m_body.boundsMax = m_body.vertices.front();
        for (const Vec3& v : m_body.vertices)
            for (int axis = 0; axis < 3; ++axis) {
                m_body.boundsMin[axis] = std::min(m_body.boundsMin[axis], v[axis]);
                m_body.boundsMax[axis] = std::max(m_body.boundsMax[axis], v[axis]);
            }
    }
    m_edgeSlots = decltype(m_edgeSlots)();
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
