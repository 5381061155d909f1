/*
 * Builds an entity ID from three integer inputs and hands it to the current session to highlight.
 * RunImpl widens each input to 64 bits first, and without a session it throws before the result is
 * set.
 */
#include "commands/HighlightEntity.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Entity.h"

#include <cstdint>
#include <stdexcept>

namespace Kova::DebugScriptCommands {

namespace {

// Negative values travel as their 64-bit two's complement: -1 becomes 2^64 - 1.
std::uint64_t SignExtended(int value)
{
    // The signed 64-bit step keeps the sign; going through an unsigned 32-bit type would turn -1
    // into 4294967295.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

} // namespace

HighlightEntity::HighlightEntity()
{
    Declare(*this, "HighlightEntity", L"Highlights an entity")
        .Input<&HighlightEntity::m_bodyId>("bodyID", L"The body ID")
        .Input<&HighlightEntity::m_dimension>("dimension", L"The dimension")
        .Input<&HighlightEntity::m_cellId>("cellID", L"The cell ID")
        .Returns<&HighlightEntity::m_result>(L"success/failure.")
        .Arguments({"bodyID", "dimension", "cellID"});
}

HighlightEntity::~HighlightEntity() = default;

void HighlightEntity::RunImpl()
{
    const std::uint64_t dimension = SignExtended(m_dimension);
    const std::uint64_t cell = SignExtended(m_cellId);
    const ZELVizCore::EntityId entity(SignExtended(m_bodyId), ZELVizCore::EntityId::GetTypeFromInt(dimension), cell);

    KovaCore::ASession* session = CurrentSession();
    if (session == nullptr)
        throw std::runtime_error("<Error: Debug.HighlightEntity - no session available>");
    session->Highlight(entity);
    // Set only once Highlight has returned, so an exception from it leaves the earlier value.
    m_result = true;
}

KOVA_DEFINE_COMMAND_FACTORIES(HighlightEntity)

} // namespace Kova::DebugScriptCommands
