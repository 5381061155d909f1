/*
 * Turns a scene, camera and lights into RGBA pixels with fixed-function OpenGL. Render picks the
 * visible bodies, counts them when asked, makes the context current, drops stale vertex buffers,
 * draws, and copies the pixels out, taking a clock reading between phases. Drawing runs in layers:
 * shaded bodies, a highlighted face, the grid and axes, then a highlighted edge or vertex. Vertex
 * buffers are shared between frames through m_meshes, keyed by scene generation and body id, so
 * the GL work on them needs the context made current first.
 */
#include "ContentRenderer.h"

#include "GlApi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace KovaViewer {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Vec3 Minus(const Vec3& a, const Vec3& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
// Scales v to length 1 in place. A length of 1e-20 or less, or NaN, which fails the comparison
// too, returns false and leaves v untouched, so each caller can supply its own fallback direction.
bool Normalize(Vec3& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 1e-20f))
        return false;
    for (float& c : v)
        c /= length;
    return true;
}

// Newell's normal: robust for any planar polygon, also one whose first corners are collinear.
Vec3 FaceNormal(const Body& body, std::size_t face)
{
    Vec3 normal{{0, 0, 0}};
    const std::size_t count = body.CornerCount(face);
    const std::uint32_t* corners = &body.faceCorners[body.faceStart[face]];
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& a = body.vertices[corners[i]];
        const Vec3& b = body.vertices[corners[(i + 1) % count]];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        // Summed over the edges, the vector is twice the polygon's area long and points to the
        // side from which the corners run counter-clockwise. For (0,0,0), (1,0,0), (1,1,0) the z
        // terms are 0, 0 and 1, giving +z. A face without area sums to zero and takes the fallback
        // below.
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    if (!Normalize(normal))
        normal = {{0, 0, 1}};
    return normal;
}

// The view matrix of a camera, column-major for glLoadMatrixf. The camera's vectors are used as
// stored; only this matrix orthogonalises them.
void LookAt(const CameraVectors& camera, float matrix[16])
{
    Vec3 forward = Minus(camera.target, camera.position);
    if (!Normalize(forward))
        forward = {{0, 0, -1}};
    Vec3 side = Cross(forward, camera.up);
    if (!Normalize(side)) {
        // Up along the line of sight: any perpendicular will do.
        side = Cross(forward, std::fabs(forward[1]) < 0.9f ? Vec3{{0, 1, 0}} : Vec3{{1, 0, 0}});
        Normalize(side);
    }
    const Vec3 up = Cross(side, forward);
    const Vec3& eye = camera.position;
    // Each group of four is one column; forward is negated because GL's eye looks down -z. With
    // the eye at (0,0,5), the target at the origin and up (0,1,0), side is (1,0,0) and the last
    // column is (0,0,-5,1), so the origin lands five units in front of the eye.
    const float m[16] = {side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                         side[2], up[2], -forward[2], 0, -Dot(side, eye), -Dot(up, eye), Dot(forward, eye), 1};
    std::copy(m, m + 16, matrix);
}

void SetProjection(const GlApi& gl, const Scene& scene, const CameraVectors& camera, int width, int height)
{
    Vec3 low, high;
    scene.Bounds(low, high);
    const Vec3 center{{(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2}};
    const Vec3 half = Minus(high, center);
    // The grid reaches a little past the scene; twice the radius keeps it inside the depth range.
    const float radius = std::max(2.0f * std::sqrt(Dot(half, half)), 1e-3f);
    const Vec3 toCenter = Minus(center, camera.position);
    const float distance = std::sqrt(Dot(toCenter, toCenter));
    const float farPlane = distance + radius;
    // Frustum needs a near plane above zero, but distance - radius goes negative once the camera
    // is inside the sphere. For bounds -1..1 on each axis the radius is 3.46: from distance 10 the
    // planes are 6.54 and 13.46, while from distance 1 the far plane is 4.46 and the floor gives
    // about 0.00045.
    const float nearPlane = std::max(distance - radius, farPlane * 1e-4f);
    // Half of a 45 degree vertical field of view. The width follows from the aspect ratio: an
    // 800x400 frame gets right = 2 * top. As top is a double, the division by height keeps its
    // fraction.
    const double top = nearPlane * std::tan(22.5 * 3.14159265358979 / 180.0);
    const double right = top * width / height;
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Frustum(-right, right, -top, top, nearPlane, farPlane);
}

// Must run before the camera matrix is loaded: GL transforms a light's position by the model-view
// matrix current at the call, so under the identity the lights stay fixed to the camera.
void SetLights(const GlApi& gl, const std::vector<Light>& lights)
{
    // Lights are given in eye coordinates: set them under an identity model-view.
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    const GLfloat ambient[4] = {0.22f, 0.22f, 0.24f, 1.0f};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // Files do not promise consistent winding; both sides are lit so no face turns black.
    gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // Lights beyond GL's limit are ignored. Slots beyond the list are disabled, because a light
    // enabled for an earlier frame would otherwise keep shining.
    GLint maxLights = 8;
    gl.GetIntegerv(GL_MAX_LIGHTS, &maxLights);
    for (GLint i = 0; i < maxLights; ++i) {
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
        if (static_cast<std::size_t>(i) >= lights.size()) {
            gl.Disable(light);
            continue;
        }
        // The fourth component 0 makes the light directional: the vector points towards where the
        // light comes from, and distance has no effect.
        const GLfloat position[4] = {lights[i].direction[0], lights[i].direction[1], lights[i].direction[2], 0.0f};
        const GLfloat diffuse[4] = {lights[i].diffuse[0], lights[i].diffuse[1], lights[i].diffuse[2], 1.0f};
        const GLfloat none[4] = {0, 0, 0, 1};
        gl.Lightfv(light, GL_POSITION, position);
        gl.Lightfv(light, GL_DIFFUSE, diffuse);
        gl.Lightfv(light, GL_AMBIENT, none);
        gl.Lightfv(light, GL_SPECULAR, none);
        gl.Enable(light);
    }
}

void DrawViewObjects(const GlApi& gl, const Scene& scene)
{
    Vec3 low, high;
    scene.Bounds(low, high);
    const float extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-3f});
    const float margin = 0.1f * extent;
    const int divisions = 10;
    gl.Disable(GL_LIGHTING);
    gl.LineWidth(1.0f);
    gl.Color3f(0.62f, 0.64f, 0.68f);
    gl.Begin(GL_LINES);
    // Eleven lines each way, as both ends are included. With bounds 0..10 on x and z and no larger
    // extent, the margin is 1, so x runs from -1 to 11 in steps of 1.2.
    for (int i = 0; i <= divisions; ++i) {
        const float t = float(i) / divisions;
        const float x = low[0] - margin + t * (high[0] - low[0] + 2 * margin);
        const float z = low[2] - margin + t * (high[2] - low[2] + 2 * margin);
        gl.Vertex3f(x, low[1], low[2] - margin);
        gl.Vertex3f(x, low[1], high[2] + margin);
        gl.Vertex3f(low[0] - margin, low[1], z);
        gl.Vertex3f(high[0] + margin, low[1], z);
    }
    gl.End();
    const float axis = 0.3f * extent;
    gl.LineWidth(3.0f);
    gl.Begin(GL_LINES);
    gl.Color3f(0.9f, 0.1f, 0.1f);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(axis, 0, 0);
    gl.Color3f(0.1f, 0.75f, 0.1f);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(0, axis, 0);
    gl.Color3f(0.1f, 0.2f, 0.9f);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(0, 0, axis);
    gl.End();
}

// The pointer calls capture whichever buffer is bound at that moment, so the bind has to come
// first and both pointers must be set again for each mesh. A corner takes 24 bytes: three position
// floats, then the normal from byte 12.
void BindMesh(const GlApi& gl, unsigned buffer)
{
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.VertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
    gl.NormalPointer(GL_FLOAT, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
}

} // namespace

ContentRenderer::ContentRenderer(int width, int height) : m_width(0), m_height(0)
{
    SetFrameSize(width, height);
}

ContentRenderer::~ContentRenderer()
{
    // Buffers can be deleted only while their context is current. The context is a member, so it
    // still exists here; with no meshes there is no need to touch it.
    if (!m_meshes.empty() && m_context.MakeCurrentForCleanup())
        for (auto& entry : m_meshes)
            m_context.Gl().DeleteBuffers(1, &entry.second.buffer);
}

void ContentRenderer::SetFrameSize(int width, int height)
{
    // Both values are checked before either is stored, so a rejected size leaves the old one in
    // force. A new size applies from the next Render; the last frame keeps its own width and
    // height.
    if (width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide)
        throw std::invalid_argument("frame size must be 1..8192 in each direction, got " + std::to_string(width) +
                                    "x" + std::to_string(height));
    m_width = width;
    m_height = height;
}

// Returns the cached mesh or builds and uploads it, with the context current. The reference
// survives later insertions, since map elements do not move, but not the release of that mesh.
const ContentRenderer::GpuMesh& ContentRenderer::MeshOf(const Body& body, std::uint64_t generation)
{
    const MeshKey key{generation, body.id};
    auto found = m_meshes.find(key);
    if (found != m_meshes.end())
        return found->second;

    GpuMesh mesh;
    std::vector<float> corners;
    // An upper bound: a face of n corners yields n - 2 triangles, fewer than the n reserved for. A
    // quad reserves 72 floats and uses 36.
    corners.reserve(body.faceCorners.size() * 3 * 6);
    mesh.faceFirst.reserve(body.FaceCount() + 1);
    const auto put = [&](const Vec3& position, const Vec3& normal) {
        corners.insert(corners.end(), position.begin(), position.end());
        corners.insert(corners.end(), normal.begin(), normal.end());
    };
    for (std::size_t face = 0; face < body.FaceCount(); ++face) {
        mesh.faceFirst.push_back(static_cast<std::uint32_t>(corners.size() / 6));
        const Vec3 normal = FaceNormal(body, face);
        const std::uint32_t* index = &body.faceCorners[body.faceStart[face]];
        // A fan: exact for the convex polygons mesh files hold in practice.
        for (std::size_t i = 1; i + 1 < body.CornerCount(face); ++i) {
            put(body.vertices[index[0]], normal);
            put(body.vertices[index[i]], normal);
            put(body.vertices[index[i + 1]], normal);
        }
    }
    // The closing entry lets the last face find its end and makes back() the total corner count.
    // Six quads give 0, 6, 12, ... 36.
    mesh.faceFirst.push_back(static_cast<std::uint32_t>(corners.size() / 6));
    const GlApi& gl = m_context.Gl();
    gl.GenBuffers(1, &mesh.buffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
                 GL_STATIC_DRAW);
    return m_meshes.emplace(key, std::move(mesh)).first->second;
}

void ContentRenderer::ReleaseMeshesNotIn(const Scene& scene)
{
    const GlApi& gl = m_context.Gl();
    for (auto it = m_meshes.begin(); it != m_meshes.end();) {
        // The test is against the scene rather than the list of shown bodies. The buffer is
        // deleted before the erase, which would otherwise lose its name, and erase hands back the
        // next valid iterator.
        if (it->first.first != scene.generation || !scene.Find(it->first.second)) {
            gl.DeleteBuffers(1, &it->second.buffer);
            it = m_meshes.erase(it);
        } else {
            ++it;
        }
    }
}

void ContentRenderer::DrawScene(const FrameInput& frame, const std::vector<const Body*>& shown)
{
    const GlApi& gl = m_context.Gl();
    gl.Viewport(0, 0, m_width, m_height);
    gl.ClearColor(kBackground[0], kBackground[1], kBackground[2], 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // An edge or vertex highlight turns depth testing off at the end of a frame, so it is turned
    // on again here.
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.Disable(GL_CULL_FACE);
    gl.ShadeModel(GL_FLAT);

    SetProjection(gl, frame.scene, frame.camera, m_width, m_height);
    SetLights(gl, frame.lights);
    float view[16];
    LookAt(frame.camera, view);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadMatrixf(view);

    gl.Enable(GL_LIGHTING);
    // Makes the current colour act as the ambient and diffuse material; without this, lighting
    // would ignore the body colours.
    gl.Enable(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);

    const auto& highlight = frame.highlight;
    // Stays null when the highlighted body is not among the shown ones, which skips the later
    // highlight passes as well.
    const Body* highlighted = nullptr;
    for (const Body* body : shown) {
        const GpuMesh& mesh = MeshOf(*body, frame.scene.generation);
        const bool whole = highlight && highlight->GetBody() == body->id &&
                           highlight->GetType() == ZELVizCore::EntityType::Body;
        if (highlight && highlight->GetBody() == body->id)
            highlighted = body;
        gl.Color3fv(whole ? kHighlight : body->color.data());
        BindMesh(gl, mesh.buffer);
        gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.faceFirst.back()));
    }

    if (highlighted && highlight->GetType() == ZELVizCore::EntityType::Face) {
        const GpuMesh& mesh = MeshOf(*highlighted, frame.scene.generation);
        // Cells count from 1 while the arrays count from 0, so a cell of 0 must not get here. Face
        // 3 of a body made of quads is index 2 and draws the six corners from faceFirst[2] = 12.
        const std::size_t face = highlight->GetCell() - 1;
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        // The same triangles are drawn a second time at equal depth; the negative offset pulls
        // them towards the viewer so that the highlight colour wins cleanly.
        gl.PolygonOffset(-1.0f, -2.0f);
        gl.Color3fv(kHighlight);
        BindMesh(gl, mesh.buffer);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(mesh.faceFirst[face]),
                     static_cast<GLsizei>(mesh.faceFirst[face + 1] - mesh.faceFirst[face]));
        gl.Disable(GL_POLYGON_OFFSET_FILL);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);

    if (frame.viewObjects)
        DrawViewObjects(gl, frame.scene);

    if (highlighted && (highlight->GetType() == ZELVizCore::EntityType::Edge ||
                        highlight->GetType() == ZELVizCore::EntityType::Vertex)) {
        // Drawn over everything: an edge or a point behind a face would otherwise not show.
        gl.Disable(GL_LIGHTING);
        gl.Disable(GL_DEPTH_TEST);
        gl.Color3fv(kHighlight);
        const std::size_t cell = highlight->GetCell() - 1;
        if (highlight->GetType() == ZELVizCore::EntityType::Edge) {
            gl.LineWidth(4.0f);
            gl.Begin(GL_LINES);
            gl.Vertex3fv(highlighted->vertices[highlighted->edges[cell][0]].data());
            gl.Vertex3fv(highlighted->vertices[highlighted->edges[cell][1]].data());
            gl.End();
        } else {
            gl.PointSize(9.0f);
            gl.Begin(GL_POINTS);
            gl.Vertex3fv(highlighted->vertices[cell].data());
            gl.End();
        }
    }
    gl.Finish();
}

void ContentRenderer::Render(const FrameInput& frame)
{
    const Clock::time_point start = Clock::now();

    std::vector<const Body*> shown;
    std::vector<DrawnBody> drawn;
    for (const Body& body : frame.scene.bodies) {
        if (!body.visible)
            continue;
        shown.push_back(&body);
        if (m_reportMode)
            drawn.push_back({frame.scene.generation, body.id, static_cast<std::int32_t>(body.FaceCount()),
                             static_cast<std::int32_t>(body.edges.size()),
                             static_cast<std::int32_t>(body.vertices.size())});
    }
    if (m_reportMode)
        m_counter.Count(std::move(drawn));
    const Clock::time_point culled = Clock::now();

    // Has to precede the release of meshes and the drawing, which both issue GL calls.
    m_context.MakeCurrent(m_width, m_height);
    ReleaseMeshesNotIn(frame.scene);
    DrawScene(frame, shown);
    const Clock::time_point drawnAt = Clock::now();

    // DrawScene ended with glFinish: the frame is in the context's buffer.
    m_context.TakeFrame(m_lastFrame.rgba);
    m_lastFrame.width = m_width;
    m_lastFrame.height = m_height;
    const Clock::time_point end = Clock::now();

    // The phases share their time points, so the first three add up to the total: readings at 0,
    // 1, 6 and 8 ms give 1, 5, 2 and 8.
    if (m_timeReportEnabled)
        m_timeReport = {{L"Cull", MillisecondsBetween(start, culled)},
                        {L"Draw", MillisecondsBetween(culled, drawnAt)},
                        {L"Read back", MillisecondsBetween(drawnAt, end)},
                        {L"Total", MillisecondsBetween(start, end)}};
}

void ContentRenderer::ClearReport()
{
    m_counter.Clear();
}

const ZELVizCore::RendererReport& ContentRenderer::GetReport() const
{
    return m_counter.Report();
}

// Repeating the current setting keeps the last frame's times.
void ContentRenderer::EnableTimeReport(const bool& on)
{
    // Switching on starts from an empty report: nothing has been timed since.
    if (on != m_timeReportEnabled)
        m_timeReport.clear();
    m_timeReportEnabled = on;
}

const ZELVizCore::TimeReport& ContentRenderer::GetTimeReport() const
{
    return m_timeReport;
}

} // namespace KovaViewer
