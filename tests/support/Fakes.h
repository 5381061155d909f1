/*
 * Test doubles that stand in for a viewer's session, view, renderer and camera, keeping their
 * state in public fields that a test presets and reads back. A session hands out the view and
 * renderer it was given, and the view and renderer gain optional interfaces through their template
 * arguments. Calls made through the interfaces go to one log shared by the fakes, while direct
 * field access leaves no trace there. The scope object at the end empties that log and installs a
 * session, so it has to be created before the code under test runs.
 */
#pragma once
// Fakes of the viewer interfaces for the plug-in's unit tests. A fake view or renderer offers
// exactly the capabilities it is built with:
//
//   KovaTest::FakeView<KovaTest::WithCamera> view;               // IView3D + ICameraProvider
//   KovaTest::FakeRenderer<KovaTest::WithRenderTimeReport> renderer;
//   auto session = std::make_shared<KovaTest::FakeSession>(&view, &renderer);
//   KovaTest::CurrentSessionScope current(session);              // cleared again at scope end
//
// Every call a fake receives is appended, with its arguments, to KovaTest::Calls(), so that a
// test can check the order of calls: "Camera::SetVectors(1 2 3; 0 0 0; 0 1 0)".

#include "KovaCore/Camera.h"
#include "KovaCore/Session.h"
#include "ZELVizCore/AReport.h"
#include "ZELVizCore/Entity.h"
#include "ZELVizCore/IView3D.h"
#include "ZELVizCore/Reports.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KovaTest {

inline std::vector<std::string>& Calls()
{
    // A local static in an inline function is one object for the whole program, so test sources
    // that include this header share the same log.
    static std::vector<std::string> calls;
    return calls;
}

inline void Record(const std::string& call)
{
    Calls().push_back(call);
}

inline std::string Vector3(const float v[3])
{
    // Default stream formatting keeps six significant digits and drops trailing zeros: 1.0f gives
    // "1", 0.1f gives "0.1", and 1234567 gives "1.23457e+06". Expected log strings must be written
    // that way.
    std::ostringstream text;
    text << v[0] << ' ' << v[1] << ' ' << v[2];
    return text.str();
}

class FakeCamera : public KovaCore::Camera {
public:
    float position[3] = {0, 0, 10};
    float target[3] = {0, 0, 0};
    float up[3] = {0, 1, 0};
    bool flag = true;
    // When set, SetFlag(true) fails, as a host may refuse a setting.
    bool refuseFlagOn = false;

    void GetVectors(float p[3], float t[3], float u[3]) const override
    {
        // Logging touches only the shared log, not the object, which is why const getters can
        // record too.
        Record("Camera::GetVectors");
        for (int i = 0; i < 3; ++i) {
            p[i] = position[i];
            t[i] = target[i];
            u[i] = up[i];
        }
    }
    void SetVectors(const float p[3], const float t[3], const float u[3]) override
    {
        Record("Camera::SetVectors(" + Vector3(p) + "; " + Vector3(t) + "; " + Vector3(u) + ")");
        for (int i = 0; i < 3; ++i) {
            position[i] = p[i];
            target[i] = t[i];
            up[i] = u[i];
        }
    }
    bool GetFlag() const override
    {
        Record("Camera::GetFlag");
        return flag;
    }
    void SetFlag(bool on) override
    {
        Record(std::string("Camera::SetFlag(") + (on ? "true" : "false") + ")");
        // The call is already logged when this throws, and the flag keeps its old value. Only
        // switching on is refused; SetFlag(false) still works.
        if (on && refuseFlagOn)
            throw std::runtime_error("the camera refused its flag");
        flag = on;
    }
};

class FakeViewObjectSettings : public KovaCore::ViewObjectSettings {
public:
    bool enabled = true;

    bool IsEnabled() const override
    {
        Record("ViewObjectSettings::IsEnabled");
        return enabled;
    }
    void SetEnabled(const bool& on) override
    {
        Record(std::string("ViewObjectSettings::SetEnabled(") + (on ? "true" : "false") + ")");
        enabled = on;
    }
};

// Capabilities of a fake view.
class WithCamera : public KovaCore::ICameraProvider {
public:
    FakeCamera camera;
    bool hasCamera = true;

    KovaCore::Camera* GetCamera() override
    {
        Record("ICameraProvider::GetCamera");
        // Null here imitates a view that has the provider interface but no camera at the moment. A
        // view built without this capability differs: a dynamic_cast to ICameraProvider already
        // fails.
        return hasCamera ? &camera : nullptr;
    }
};

class WithViewObjects : public KovaCore::IViewObjectProvider {
public:
    FakeViewObjectSettings settings;

    KovaCore::ViewObjectSettings* GetViewObjectSettings() override
    {
        Record("IViewObjectProvider::GetViewObjectSettings");
        return &settings;
    }
};

// Each capability becomes a public base class, so a dynamic_cast from IView3D finds exactly those
// listed, and FakeView<> has none.
template <typename... Capabilities>
class FakeView : public ZELVizCore::IView3D, public Capabilities... {
public:
    // What FillReport writes; nothing when unset.
    std::function<void(ZELVizCore::AReport&)> scene;
    int frames = 0;
    // Display fails on this frame (counting from 1); never when 0.
    int failingFrame = 0;

    void Display() override
    {
        Record("IView3D::Display");
        // The count rises before the test, so a failed frame counts as well. With failingFrame = 2
        // the first call succeeds, the second throws and the third succeeds again; 0 never matches
        // because the first call already makes the count 1.
        if (++frames == failingFrame)
            throw std::runtime_error("the view could not draw");
    }
    bool FillReport(ZELVizCore::AReport* report) override
    {
        Record("IView3D::FillReport");
        // Calling an empty std::function would throw, so an unset scene answers false instead, as
        // does a null report.
        if (!scene || report == nullptr)
            return false;
        scene(*report);
        return true;
    }
};

// Capabilities of a fake content renderer.
class WithRendererReport : public ZELVizCore::IRendererReportProvider {
public:
    ZELVizCore::RendererReport report;

    void ClearReport() override
    {
        Record("IRendererReportProvider::ClearReport");
        // Discards whatever the test stored earlier, so a report meant to be read after a clear
        // must be filled after it.
        report = ZELVizCore::RendererReport();
    }
    const ZELVizCore::RendererReport& GetReport() const override
    {
        Record("IRendererReportProvider::GetReport");
        return report;
    }
};

class WithRenderTimeReport : public ZELVizCore::IRenderTimeReportProvider {
public:
    ZELVizCore::TimeReport timeReport;
    // Empty until EnableTimeReport is called, which tells "never called" from "called with false".
    // GetTimeReport ignores it.
    std::optional<bool> enabled;

    void EnableTimeReport(const bool& on) override
    {
        Record(std::string("IRenderTimeReportProvider::EnableTimeReport(") + (on ? "true" : "false") + ")");
        enabled = on;
    }
    const ZELVizCore::TimeReport& GetTimeReport() const override
    {
        Record("IRenderTimeReportProvider::GetTimeReport");
        return timeReport;
    }
};

template <typename... Capabilities>
class FakeRenderer : public KovaCore::IContentRenderer, public Capabilities... {};

class FakeSession : public KovaCore::ASession {
public:
    // Both pointers are borrowed and must outlive the session; a null one is simply handed back by
    // its getter.
    FakeSession(ZELVizCore::IView3D* view, KovaCore::IContentRenderer* renderer) : m_view(view), m_renderer(renderer)
    {
    }

    // What SetTreeViewEnabled answers; by default the state asked for.
    std::optional<bool> treeViewAnswer;
    bool renderReportAnswer = false;
    std::vector<ZELVizCore::EntityId> highlighted;

    ZELVizCore::IView3D* GetView() override
    {
        Record("ASession::GetView");
        return m_view;
    }
    KovaCore::IContentRenderer* GetContentRenderer() override
    {
        Record("ASession::GetContentRenderer");
        return m_renderer;
    }
    bool SetRenderReportMode(bool on) override
    {
        Record(std::string("ASession::SetRenderReportMode(") + (on ? "true" : "false") + ")");
        return renderReportAnswer;
    }
    bool SetTreeViewEnabled(bool on) override
    {
        Record(std::string("ASession::SetTreeViewEnabled(") + (on ? "true" : "false") + ")");
        // Unset, the answer echoes the request; set to false, it answers false even to
        // SetTreeViewEnabled(true).
        return treeViewAnswer.value_or(on);
    }
    void Highlight(const ZELVizCore::EntityId& entity) override
    {
        Record("ASession::Highlight(" + std::to_string(entity.GetBody()) + ", " +
               std::to_string(static_cast<int>(entity.GetType())) + ", " + std::to_string(entity.GetCell()) + ")");
        highlighted.push_back(entity);
    }

private:
    ZELVizCore::IView3D* m_view;
    KovaCore::IContentRenderer* m_renderer;
};

// Makes a session current for the scope, and clears the call log.
class CurrentSessionScope {
public:
    explicit CurrentSessionScope(std::shared_ptr<KovaCore::ASession> session)
    {
        // Emptied before the session is installed, so entries from test setup vanish while
        // anything logged from here on stays. The destructor leaves the log alone, so it can still
        // be read after the scope.
        Calls().clear();
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::move(session));
    }
    // Leaves no current session rather than restoring an earlier one, so scopes should not be
    // nested.
    ~CurrentSessionScope() { KovaCore::SessionMgr::Instance().ClearCurrentSession(); }
    // A copy's destructor would clear the current session while the original scope is still open.
    CurrentSessionScope(const CurrentSessionScope&) = delete;
    CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;
};

} // namespace KovaTest
