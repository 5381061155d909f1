#pragma once
// The session's 3D view: draws frames through the content renderer, owns the camera and the
// view-object settings, and writes the scene graph into a report.

#include "ContentRenderer.h"
#include "KovaCore/Camera.h"
#include "Scene.h"
#include "ViewCamera.h"
#include "ZELVizCore/Entity.h"
#include "ZELVizCore/IView3D.h"

#include <optional>

namespace KovaViewer {

// What a session shows, shared by its view and its own operations.
struct SessionModel {
    Scene scene;
    std::vector<Light> lights = DefaultLights();
    std::optional<ZELVizCore::EntityId> highlight;
    bool treeView = true;
};

class View final : public ZELVizCore::IView3D, public KovaCore::ICameraProvider, public KovaCore::IViewObjectProvider {
public:
    View(SessionModel& model, ContentRenderer& renderer) : m_model(model), m_renderer(renderer) {}

    // ZELVizCore::IView3D
    void Display() override;
    bool FillReport(ZELVizCore::AReport* report) override;
    // KovaCore::ICameraProvider
    KovaCore::Camera* GetCamera() override { return &m_camera; }
    // KovaCore::IViewObjectProvider
    KovaCore::ViewObjectSettings* GetViewObjectSettings() override { return &m_viewObjects; }

    ViewCamera& Camera() { return m_camera; }
    const ViewCamera& Camera() const { return m_camera; }
    ViewObjects& Objects() { return m_viewObjects; }
    const ViewObjects& Objects() const { return m_viewObjects; }

private:
    SessionModel& m_model;
    ContentRenderer& m_renderer;
    ViewCamera m_camera;
    ViewObjects m_viewObjects;
};

} // namespace KovaViewer
