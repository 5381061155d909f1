#pragma once
// The reference viewer: a headless 3D viewer session behind the host's viewer interfaces.
//
//   auto session = KovaViewer::ViewerSession::Create();      // demo scene, 800x600
//   session->LoadScene("part.obj");                          // or keep the demo scene
//   KovaCore::SessionMgr::Instance().SetCurrentSession(session);
//   session->GetView()->Display();                            // one real frame (OSMesa)
//   session->SaveImage("frame.png");
//
// Scenes. A body is an object of the file: an OBJ "o" or "g", elsewhere a node holding meshes
// (all of its meshes, placed where the node puts them). Its faces are the file's polygons, not
// triangles; its vertices are the distinct positions its faces use; its edges are the distinct
// unordered pairs of those positions that follow each other along a face's boundary. An OBJ
// file with a cube of six quads and a tetrahedron is 2 bodies, 10 faces, 18 edges, 12 vertices.
// Bodies are numbered 1, 2, ... in file order whenever a scene is loaded, and keep their number
// until the next load (removing one renumbers nothing). Faces are numbered 1, 2, ... in file
// order within their body, vertices and edges in the order the faces first use them. The demo
// scene is a box, a cylinder and a sphere (bodies 1, 2, 3) in distinct colours. Bodies take the
// diffuse colour of a named material of the file, otherwise a colour of the viewer's palette.
//
// Frames. GetView()->Display() draws one frame with OpenGL (OSMesa, software, no display
// needed): every shown body in its colour, the highlighted entity in yellow, and, while view
// objects are on, a ground grid and an axis triad. Each session has its own GL context. The
// renderer's library (libOSMesa.so.8, or the file KOVA_OSMESA_LIBRARY names) is loaded by the
// first frame of the process, so a program that never draws never loads it; when it cannot be
// loaded, every Display throws std::runtime_error naming the library and the cause, and the
// session keeps its scene.
//
// The view (GetView()) answers dynamic_cast to KovaCore::ICameraProvider and
// KovaCore::IViewObjectProvider; the content renderer (GetContentRenderer()) to
// ZELVizCore::IRendererReportProvider and ZELVizCore::IRenderTimeReportProvider.
//
// Camera. Position, target and up are stored exactly as set. After a load the camera looks at
// the centre of the scene's box from the front, right and above, with up (0, 1, 0), far enough
// for the whole scene to show. Its flag is smooth transitions, on by default: while on, a change
// through KovaCore::Camera::SetVectors is eased in over the next 8 frames (GetVectors answers the
// new vectors at once); SetCameraVectors below always takes effect on the next frame.
//
// Renderer report. Counted are the model entities of the frame: for each shown body the body,
// its faces, edges and vertices (view objects and lights are not). While the report mode is on,
// each frame replaces the twelve counters by comparing what it draws with the previous counted
// frame: drawn in both is unchanged, only now is new, only then is deleted (a body hidden or
// removed since; after a load, every body of the previous scene). Frames drawn while the mode
// is off change neither the counters nor the previous counted frame. ClearReport zeroes the
// counters and forgets the previous frame. A new session has the mode off and zero counters.
//
// Render time report. While enabled, each frame records "Cull", "Draw", "Read back" and
// "Total" in milliseconds, in that order; while disabled (the default) the report is empty.
//
// Scene-graph report. FillReport writes a report named "scene": a "camera" element, then one
// "body" element per body ("Name", "Type" "Body", "Color" as "r g b", "Id", "Visible" and its
// counts) with a "face" child per face ("Type" "Triangle", "Quad" or "Polygon"), then an element
// whose "Name" is "kovalights" holding the lights, and last one whose "Name" is "view_objects".
// Two reports of one scene compare equal; a body's colour, a removed body or another number of
// faces makes them differ; the camera, the view objects, visibility and the highlight do not.
//
// Tree view is a stored setting (on by default). Highlight keeps the id when it names a body
// (whatever its cell number), or a face, edge or vertex 1..n of a body; any other id leaves
// nothing highlighted. Removing the body, or loading a scene, drops the highlight.

#include "KovaCore/Session.h"
#include "ZELVizCore/Entity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KovaViewer {

// Limits on one scene load. Files are parsed by a short-lived loader process of their own
// (kova-scene-loader beside this library), so that a file that crashes the parser, runs for ever
// or asks for all the memory costs one load error; these bound its time and its resident memory.
struct LoadLimits {
    double seconds = 60;              // wall-clock time; 0 for no limit
    std::uint64_t megabytes = 4096;   // resident memory in MB (2^20 bytes); 0 for no limit
};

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
    // else Assimp reads) and points the camera at it. Throws std::runtime_error with one line,
    // "cannot load scene 'PATH': REASON", when it cannot be read; the previous scene is then
    // kept. Only regular files are read; the file is parsed in the loader process under the
    // session's load limits, and everything it sends back is checked before it is used.
    void LoadScene(const std::string& path);
    // Limits of the loads from now on; throws std::invalid_argument for a negative or
    // non-finite time.
    void SetLoadLimits(const LoadLimits& limits);
    LoadLimits GetLoadLimits() const;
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
    // The last frame drawn as 8-bit RGBA, rows top to bottom (as SaveImage writes it); width and
    // height 0 and no pixels before the first frame.
    struct FramePixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
    };
    FramePixels LastFramePixels() const;
    // Size of the frames drawn from now on; throws std::invalid_argument unless both are in
    // 1..8192.
    void SetFrameSize(int width, int height);
    int GetFrameWidth() const;
    int GetFrameHeight() const;

    // KovaCore::ASession
    ZELVizCore::IView3D* GetView() override;
    KovaCore::IContentRenderer* GetContentRenderer() override;
    bool SetRenderReportMode(bool on) override;
    bool GetRenderReportMode() const;
    bool SetTreeViewEnabled(bool on) override;
    void Highlight(const ZELVizCore::EntityId& entity) override;

private:
    ViewerSession(int width, int height);
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace KovaViewer
