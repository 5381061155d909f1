#pragma once
// Identifies one entity of the scene: a whole body, or a face, edge or vertex (a "cell") of it.

#include <cstdint>

namespace ZELVizCore {

enum class EntityType { Vertex, Edge, Face, Body, Unknown };

class EntityId {
public:
    EntityId(std::uint64_t body, EntityType type, std::uint64_t cell);

    // The type of a dimension: 0 vertex, 1 edge, 2 face, 3 body, anything else Unknown.
    static EntityType GetTypeFromInt(const std::uint64_t& dimension);

    std::uint64_t GetBody() const { return m_body; }
    EntityType GetType() const { return m_type; }
    std::uint64_t GetCell() const { return m_cell; }

    bool operator==(const EntityId& other) const
    {
        return m_body == other.m_body && m_type == other.m_type && m_cell == other.m_cell;
    }

private:
    std::uint64_t m_body;
    EntityType m_type;
    std::uint64_t m_cell;
};

} // namespace ZELVizCore
