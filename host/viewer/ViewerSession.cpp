/*
 * Implements the session as a thin layer over one State, which ties the scene model, the renderer
 * and the view together. Edits change the model or the view's settings and show in the next
 * Display. Whole scenes are replaced through ReplaceScene, so that bodies, generation, highlight
 * and camera change together. SaveImage and LastFramePixels read the renderer's last frame, so
 * they show an edit only after another Display.
 */
#include "KovaViewer/ViewerSession.h"

#include "ContentRenderer.h"
#include "PngFile.h"
#include "SceneSources.h"
#include "View.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KovaViewer {

namespace {

bool NamesEntity(const Scene& scene, const ZELVizCore::EntityId& entity)
{
    const Body* body = scene.Find(entity.GetBody());
    if (!body)
        return false;
    const std::uint64_t cell = entity.GetCell();
    switch (entity.GetType()) {
    case ZELVizCore::EntityType::Body:
        return true;
    // Cells count from 1, so 0 is refused: on a body with 6 faces, 1 to 6 pass and 7 does not.
    case ZELVizCore::EntityType::Face:
        return cell >= 1 && cell <= body->FaceCount();
    case ZELVizCore::EntityType::Edge:
        return cell >= 1 && cell <= body->edges.size();
    case ZELVizCore::EntityType::Vertex:
        return cell >= 1 && cell <= body->vertices.size();
    case ZELVizCore::EntityType::Unknown:
        break;
    }
    return false;
}

// Looks at the centre of the scene's box from the front, to the right and above, far enough
// for the whole box to fit the 45-degree field of view.
CameraVectors FramingCamera(const Scene& scene)
{
    Vec3 low, high;
    scene.Bounds(low, high);
    CameraVectors camera;
    for (int axis = 0; axis < 3; ++axis)
        camera.target[axis] = (low[axis] + high[axis]) / 2;
    // Becomes half the box's diagonal, the radius of the sphere around the box, so the fit holds
    // from any direction.
    float radius = 0;
    for (int axis = 0; axis < 3; ++axis)
        radius += (high[axis] - camera.target[axis]) * (high[axis] - camera.target[axis]);
    // The floor keeps the camera off its target when the box is a single point.
    radius = std::max(std::sqrt(radius), 1e-3f);
    // A sphere of radius r just fits a 45-degree cone at r / sin(22.5 degrees), and 1.1 adds a
    // margin: radius 1 gives a distance of about 2.87.
    const float distance = 1.1f * radius / std::sin(22.5f * 3.14159265f / 180.0f);
    const float direction[3] = {0.45f, 0.42f, 0.79f};
    // The direction is only roughly of unit length (about 1.0015), so it is divided by its length
    // to make the distance exact.
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    for (int axis = 0; axis < 3; ++axis)
        camera.position[axis] = camera.target[axis] + direction[axis] / length * distance;
    camera.up = {{0, 1, 0}};
    return camera;
}

} // namespace

struct ViewerSession::State {
    State(int width, int height) : renderer(width, height), view(model, renderer) {}

    void ReplaceScene(std::vector<Body> bodies)
    {
        model.scene.bodies = std::move(bodies);
        // Body ids start at 1 again in each scene, so ids alone cannot tell two scenes apart; this
        // count can.
        ++model.scene.generation;
        // The old id could otherwise name an unrelated body of the new scene.
        model.highlight.reset();
        // Needs the new bodies in place, since the framing reads their bounds. Set at once, the
        // view does not glide over from the previous scene.
        view.Camera().SetAtOnce(FramingCamera(model.scene));
    }

    // The order of these members matters: the view holds references to the model and the renderer,
    // so both must be built before it and destroyed after it.
    SessionModel model;
    ContentRenderer renderer;
    View view;
    LoadLimits loadLimits;
};

std::shared_ptr<ViewerSession> ViewerSession::Create(int width, int height)
{
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<ViewerSession>(new ViewerSession(width, height));
}

ViewerSession::ViewerSession(int width, int height) : m_state(std::make_unique<State>(width, height))
{
    m_state->ReplaceScene(MakeDemoScene());
}

// Defaulted here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
ViewerSession::~ViewerSession() = default;

void ViewerSession::LoadScene(const std::string& path)
{
    // Read completely before anything is replaced, so a failed load keeps the current scene.
    m_state->ReplaceScene(LoadMeshFile(path, m_state->loadLimits));
}

void ViewerSession::SetLoadLimits(const LoadLimits& limits)
{
    // NaN compares false with 0, so only the isfinite test stops it. A refused value leaves the
    // earlier limits in force.
    if (!std::isfinite(limits.seconds) || limits.seconds < 0)
        throw std::invalid_argument("a load time limit must be a finite number of seconds, 0 or more");
    m_state->loadLimits = limits;
}

LoadLimits ViewerSession::GetLoadLimits() const
{
    return m_state->loadLimits;
}

void ViewerSession::LoadDemoScene()
{
    m_state->ReplaceScene(MakeDemoScene());
}

std::vector<std::uint64_t> ViewerSession::BodyIds() const
{
    // Ascending without a sort: a scene's bodies are numbered in order, and removal keeps the
    // order of the rest.
    std::vector<std::uint64_t> ids;
    for (const Body& body : m_state->model.scene.bodies)
        ids.push_back(body.id);
    return ids;
}

std::size_t ViewerSession::BodyCount() const
{
    // Hidden bodies count too.
    return m_state->model.scene.bodies.size();
}

bool ViewerSession::RemoveBody(std::uint64_t id)
{
    Scene& scene = m_state->model.scene;
    const Body* body = scene.Find(id);
    if (!body)
        return false;
    // The pointer's offset from the start of the vector is the body's index. Erasing moves later
    // bodies down, so body must not be used after this; the check below goes by id.
    scene.bodies.erase(scene.bodies.begin() + (body - scene.bodies.data()));
    auto& highlight = m_state->model.highlight;
    // Compares the body only, so a highlighted face, edge or vertex of the removed body is dropped
    // as well.
    if (highlight && highlight->GetBody() == id)
        highlight.reset();
    return true;
}

bool ViewerSession::SetBodyVisible(std::uint64_t id, bool visible)
{
    Body* body = m_state->model.scene.Find(id);
    if (!body)
        return false;
    body->visible = visible;
    return true;
}

bool ViewerSession::SetBodyColor(std::uint64_t id, float red, float green, float blue)
{
    Body* body = m_state->model.scene.Find(id);
    if (!body)
        return false;
    body->color = {{red, green, blue}};
    return true;
}

CameraVectors ViewerSession::GetCameraVectors() const
{
    // During a transition these are the vectors it is heading for, not those being drawn.
    return m_state->view.Camera().Vectors();
}

void ViewerSession::SetCameraVectors(const CameraVectors& vectors)
{
    // Ends a running transition but leaves the flag as it is.
    m_state->view.Camera().SetAtOnce(vectors);
}

bool ViewerSession::GetCameraFlag() const
{
    return m_state->view.Camera().GetFlag();
}

void ViewerSession::SetCameraFlag(bool on)
{
    m_state->view.Camera().SetFlag(on);
}

bool ViewerSession::GetViewObjectsEnabled() const
{
    return m_state->view.Objects().IsEnabled();
}

void ViewerSession::SetViewObjectsEnabled(bool on)
{
    m_state->view.Objects().SetEnabled(on);
}

bool ViewerSession::GetTreeViewEnabled() const
{
    return m_state->model.treeView;
}

std::optional<ZELVizCore::EntityId> ViewerSession::GetHighlight() const
{
    return m_state->model.highlight;
}

void ViewerSession::Display()
{
    m_state->view.Display();
}

void ViewerSession::SaveImage(const std::string& path) const
{
    const FrameImage* frame = m_state->renderer.LastFrame();
    if (!frame)
        throw std::runtime_error("cannot write image '" + path + "': no frame has been drawn yet");
    WritePng(path, *frame);
}

ViewerSession::FramePixels ViewerSession::LastFramePixels() const
{
    FramePixels pixels;
    const FrameImage* frame = m_state->renderer.LastFrame();
    if (!frame)
        return pixels;
    pixels.width = frame->width;
    pixels.height = frame->height;
    pixels.rgba.resize(frame->rgba.size());
    // GL's rows run bottom to top.
    const std::size_t row = static_cast<std::size_t>(frame->width) * 4;
    // Row y from the top is row height - 1 - y in the frame: at height 600, output row 0 comes
    // from row 599.
    for (int y = 0; y < frame->height; ++y)
        std::copy_n(frame->rgba.data() + static_cast<std::size_t>(frame->height - 1 - y) * row, row,
                    pixels.rgba.data() + static_cast<std::size_t>(y) * row);
    return pixels;
}

void ViewerSession::SetFrameSize(int width, int height)
{
    m_state->renderer.SetFrameSize(width, height);
}

int ViewerSession::GetFrameWidth() const
{
    return m_state->renderer.Width();
}

int ViewerSession::GetFrameHeight() const
{
    return m_state->renderer.Height();
}

ZELVizCore::IView3D* ViewerSession::GetView()
{
    // Points into the session's State, so it must not be used after the session is gone.
    return &m_state->view;
}

KovaCore::IContentRenderer* ViewerSession::GetContentRenderer()
{
    return &m_state->renderer;
}

bool ViewerSession::SetRenderReportMode(bool on)
{
    m_state->renderer.SetReportMode(on);
    return m_state->renderer.ReportMode();
}

bool ViewerSession::GetRenderReportMode() const
{
    return m_state->renderer.ReportMode();
}

bool ViewerSession::SetTreeViewEnabled(bool on)
{
    m_state->model.treeView = on;
    return m_state->model.treeView;
}

void ViewerSession::Highlight(const ZELVizCore::EntityId& entity)
{
    auto& highlight = m_state->model.highlight;
    // Cleared first, so an id that names nothing also removes the earlier highlight.
    highlight.reset();
    if (NamesEntity(m_state->model.scene, entity))
        highlight = entity;
}

} // namespace KovaViewer
