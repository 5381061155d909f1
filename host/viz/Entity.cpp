/*
 * Builds entity ids from body, type and cell, and maps dimensions 0 to 3 to vertex, edge, face and
 * body, any other number to Unknown.
 */
#include "ZELVizCore/Entity.h"

namespace ZELVizCore {

EntityId::EntityId(std::uint64_t body, EntityType type, std::uint64_t cell) : m_body(body), m_type(type), m_cell(cell)
{
}

EntityType EntityId::GetTypeFromInt(const std::uint64_t& dimension)
{
    switch (dimension) {
    case 0:
        return EntityType::Vertex;
    case 1:
        return EntityType::Edge;
    case 2:
        return EntityType::Face;
    case 3:
        return EntityType::Body;
    default:
        return EntityType::Unknown;
    }
}

} // namespace ZELVizCore
