#pragma once
// How commands reach the viewer: everything is fetched afresh on each run, never cached, and a
// missing session reads as a missing view or renderer. Optional capabilities are dynamic_casts
// of what these return (a null pointer casts to null).

#include "KovaCore/Session.h"

namespace Kova::DebugScriptCommands {

// Null when the host has no current session.
inline KovaCore::ASession* CurrentSession()
{
    return KovaCore::SessionMgr::Instance().GetCurrentSession();
}

inline ZELVizCore::IView3D* CurrentView()
{
    KovaCore::ASession* session = CurrentSession();
    return session != nullptr ? session->GetView() : nullptr;
}

inline KovaCore::IContentRenderer* CurrentContentRenderer()
{
    KovaCore::ASession* session = CurrentSession();
    return session != nullptr ? session->GetContentRenderer() : nullptr;
}

} // namespace Kova::DebugScriptCommands
