#pragma once
// The viewer's model: bodies with their topology, and the scene that holds them.
//
// A body is built from polygons given by their corner positions. Its vertices are the distinct
// positions the polygons use, its edges the distinct unordered pairs of positions that follow
// each other along a polygon's boundary. Faces, edges and vertices are numbered 1, 2, ... in the
// order they first appear while the polygons are added (array index + 1).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KovaViewer {

using Vec3 = std::array<float, 3>;
using Color = std::array<float, 3>;

struct Body {
    std::uint64_t id = 0;
    std::wstring name;
    Color color{{0.7f, 0.7f, 0.7f}};
    bool visible = true;

    std::vector<Vec3> vertices;
    // Face f (0-based) has the corners faceCorners[faceStart[f] .. faceStart[f + 1]), as indices
    // into vertices, in boundary order. One flat array keeps a 100k-face body at two allocations.
    std::vector<std::uint32_t> faceStart{0};
    std::vector<std::uint32_t> faceCorners;
    std::vector<std::array<std::uint32_t, 2>> edges;

    Vec3 boundsMin{{0, 0, 0}};
    Vec3 boundsMax{{0, 0, 0}};

    std::size_t FaceCount() const { return faceStart.size() - 1; }
    std::size_t CornerCount(std::size_t face) const { return faceStart[face + 1] - faceStart[face]; }
};

// Memory for the body builder's lookup tables. A large body's tables span tens of megabytes and
// are probed at random, so that with small pages most probes would also miss the processor's
// address translation caches; tables of some megabytes are therefore placed on huge pages where
// the system offers them.
void* AllocateTable(std::size_t bytes);
void FreeTable(void* table, std::size_t bytes) noexcept;

template <typename T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <typename U>
    TableAllocator(const TableAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateTable(count * sizeof(T))); }
    void deallocate(T* table, std::size_t count) noexcept { FreeTable(table, count * sizeof(T)); }
    template <typename U>
    bool operator==(const TableAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const TableAllocator<U>&) const noexcept { return false; }
};

class BodyBuilder {
public:
    explicit BodyBuilder(std::wstring name);

    // Room for a body of about this many distinct positions, faces and face corners, so that a
    // large body is built without growing its arrays and tables on the way (a hint; more may be
    // added).
    void Reserve(std::size_t positions, std::size_t faces, std::size_t corners);

    // Adds one polygon. Polygons of fewer than three corners (points and lines of a mesh file)
    // are not faces and are dropped.
    void AddFace(const Vec3* corners, std::size_t count);
    void AddFace(const std::vector<Vec3>& corners) { AddFace(corners.data(), corners.size()); }
    // Starts fetching the table slot of a position that a face added soon will use, so that a
    // large body's lookups overlap their memory accesses instead of waiting for each in turn.
    // Returns the position's hash, for the AddFace below.
    std::uint64_t Prefetch(const Vec3& position) const;
    // AddFace with each corner's hash as Prefetch returned it.
    void AddFace(const Vec3* corners, const std::uint64_t* hashes, std::size_t count);

    bool Empty() const { return m_body.FaceCount() == 0; }
    // Hands the body over; the builder is spent afterwards.
    Body Finish(const Color& color);

private:
    std::uint32_t VertexFor(const Vec3& position, std::uint64_t hash);
    void CollectEdges();
    void GrowVertexSlots(std::size_t slots);
    void GrowEdgeSlots(std::size_t slots);

    Body m_body;
    // Open-addressing tables, sized to powers of two and kept at most half full: a vertex slot
    // holds a vertex's index (its position is the key), an edge slot its two indices. The edges
    // are collected when the body is finished, from its faces in order.
    std::vector<std::uint32_t, TableAllocator<std::uint32_t>> m_vertexSlots;
    std::vector<std::uint64_t, TableAllocator<std::uint64_t>> m_edgeSlots;
};

// A directional light, fixed to the camera so the model is lit from wherever it is seen.
struct Light {
    std::wstring name;
    Vec3 direction;  // towards the light, in eye coordinates
    Color diffuse;
};

// A key light over the viewer's right shoulder and a weaker fill light from the lower left.
std::vector<Light> DefaultLights();

// Bodies in ascending id order. The generation changes whenever the whole scene is replaced,
// so that a body 1 of a new scene is never taken for body 1 of the previous one.
struct Scene {
    std::vector<Body> bodies;
    std::uint64_t generation = 0;

    Body* Find(std::uint64_t id);
    const Body* Find(std::uint64_t id) const;
    // Box around every body, shown or hidden; a unit box at the origin for an empty scene.
    void Bounds(Vec3& low, Vec3& high) const;
};

} // namespace KovaViewer
