#pragma once
// A viewer session and the session manager that knows the current one.
//
//   KovaCore::ASession* session = KovaCore::SessionMgr::Instance().GetCurrentSession();
//   if (session) session->GetView()->Display();
//
// The host makes a session current with SetCurrentSession (the manager shares ownership) and
// ends it with ClearCurrentSession; without one, GetCurrentSession answers null.

#include "KovaCore/Camera.h"
#include "ZELVizCore/Entity.h"
#include "ZELVizCore/IView3D.h"

#include <memory>

namespace KovaCore {

class ASession {
public:
    virtual ~ASession() = default;

    // May be null.
    virtual ZELVizCore::IView3D* GetView() = 0;
    // Null when the session has none.
    virtual IContentRenderer* GetContentRenderer() = 0;

    // Switches the renderer report on or off; answers the mode after the call.
    virtual bool SetRenderReportMode(bool on) = 0;
    // Switches tree-view rendering on or off; answers the state after the call.
    virtual bool SetTreeViewEnabled(bool on) = 0;
    // Highlights the entity the id names, dropping any previous highlight.
    virtual void Highlight(const ZELVizCore::EntityId& entity) = 0;
};

class SessionMgr {
public:
    static SessionMgr& Instance();

    ASession* GetCurrentSession() const { return m_current.get(); }
    void SetCurrentSession(std::shared_ptr<ASession> session) { m_current = std::move(session); }
    void ClearCurrentSession() { m_current.reset(); }

    SessionMgr(const SessionMgr&) = delete;
    SessionMgr& operator=(const SessionMgr&) = delete;

private:
    SessionMgr() = default;
    std::shared_ptr<ASession> m_current;
};

} // namespace KovaCore
