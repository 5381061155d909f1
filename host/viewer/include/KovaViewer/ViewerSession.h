#pragma once
// The reference viewer: a headless 3D viewer session behind the host's viewer interfaces.
//
//   auto session = KovaViewer::ViewerSession::Create();      // demo scene, 800x600
//   session->LoadScene("part.obj");                          // or keep the demo scene
//   KovaCore::SessionMgr::Instance().SetCurrentSession(session);
//   session->GetView()->Display();                            // one real frame (OSMesa)
//   session->SaveImage("frame.png");
//
// (The full behaviour - topology, numbering, counting, the scene-graph report - is described
// where it is implemented; this header is the contract the host and the runner use.)

#include "KovaCore/Session.h"
#include "ZELVizCore/Entity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KovaViewer {

struct CameraVectors {
    std::array<float, 3> position;
    std::array<float, 3> target;
    std::array<float, 3> up;
};

class ViewerSession : public KovaCore::ASession {
public:
    // A session showing the built-in demo scene, drawing frames of the given size.
    static std::shared_ptr<ViewerSession> Create(int width = 800, int height = 600);

    ~ViewerSession() override;

    // Replaces the scene by the bodies of a mesh file (OBJ, STL, PLY, OFF, glTF/GLB and whatever
    // else Assimp reads) and points the camera at it. Throws std::runtime_error naming the file
    // and the reason when it cannot be read; the previous scene is then kept.
    void LoadScene(const std::string& path);
    // Replaces the scene by the built-in demo scene.
    void LoadDemoScene();

    // Current bodies' ids, ascending.
    std::vector<std::uint64_t> BodyIds() const;
    std::size_t BodyCount() const;
    // Each answers false for an unknown id.
    bool RemoveBody(std::uint64_t id);
    bool SetBodyVisible(std::uint64_t id, bool visible);
    bool SetBodyColor(std::uint64_t id, float red, float green, float blue);

    CameraVectors GetCameraVectors() const;
    void SetCameraVectors(const CameraVectors& vectors);
    bool GetCameraFlag() const;
    void SetCameraFlag(bool on);
    bool GetViewObjectsEnabled() const;
    void SetViewObjectsEnabled(bool on);
    bool GetTreeViewEnabled() const;
    // Empty when nothing is highlighted.
    std::optional<ZELVizCore::EntityId> GetHighlight() const;

    // Draws one frame (the same as GetView()->Display()).
    void Display();
    // Writes the last frame drawn as PNG; throws std::runtime_error when it cannot write (or no
    // frame was drawn yet).
    void SaveImage(const std::string& path) const;
    // Size of the frames drawn from now on; throws std::invalid_argument unless both are in
    // 1..8192.
    void SetFrameSize(int width, int height);
    int GetFrameWidth() const;
    int GetFrameHeight() const;

    // KovaCore::ASession
    ZELVizCore::IView3D* GetView() override;
    KovaCore::IContentRenderer* GetContentRenderer() override;
    bool SetRenderReportMode(bool on) override;
    bool SetTreeViewEnabled(bool on) override;
    void Highlight(const ZELVizCore::EntityId& entity) override;

private:
    ViewerSession(int width, int height);
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace KovaViewer
