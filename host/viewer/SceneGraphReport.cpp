// The scene graph as the view writes it into a report:
//
//   scene
//     camera        Name "camera", Type "Camera", Position, Target, Up ("x y z")
//     body          Name, Type "Body", Color ("r g b"), Id, Visible, Faces, Edges, Vertices
//       face        Type "Triangle" | "Quad" | "Polygon", Id, Corners
//     lights        Name "kovalights"
//       light       Name, Type "Directional", Color, Direction
//     view_objects  Name "view_objects", Enabled
//       axes, grid  Name, Type
//
// Reports are compared by element id, element name, Type, Color and the number of children,
// and element ids follow the order of writing. So everything whose content may change without
// the model changing (camera values, lights, view objects) keeps a fixed number of elements, and
// the two subtrees that comparisons skip come last: a change inside them cannot shift the ids
// of the bodies.

#include "View.h"
#include "ZELVizCore/AReport.h"

#include "ZELVizCore/Geometry.h"

#include <cwchar>

namespace KovaViewer {

namespace {

// "%g %g %g", in the C locale whatever the process locale is, so that a report saved on one
// machine compares equal with one saved on another.
std::wstring Triple(const std::array<float, 3>& values)
{
    using ZELVizCore::Utils::DoubleToWstring;
    return DoubleToWstring(values[0], "%g") + L" " + DoubleToWstring(values[1], "%g") + L" " +
           DoubleToWstring(values[2], "%g");
}

// Made once: a face's element is written a million times in a large scene, and a wide text of
// more than a few characters is a heap block each time it is made.
const std::wstring& FaceType(std::size_t corners)
{
    static const std::wstring triangle(L"Triangle"), quad(L"Quad"), polygon(L"Polygon");
    return corners == 3 ? triangle : corners == 4 ? quad : polygon;
}

void WriteBody(ZELVizCore::AReport& report, const Body& body)
{
    static const std::string face("face"), type("Type"), id("Id"), corners("Corners");
    report.OpenElement("body");
    report.SetAttribute("Name", body.name);
    report.SetAttribute("Type", std::wstring(L"Body"));
    report.SetAttribute("Color", Triple(body.color));
    report.SetAttribute("Id", std::uint64_t(body.id));
    report.SetAttribute("Visible", body.visible);
    report.SetAttribute("Faces", std::uint64_t(body.FaceCount()));
    report.SetAttribute("Edges", std::uint64_t(body.edges.size()));
    report.SetAttribute("Vertices", std::uint64_t(body.vertices.size()));
    for (std::size_t index = 0; index < body.FaceCount(); ++index) {
        const std::size_t cornerCount = body.CornerCount(index);
        report.OpenElement(face);
        report.SetAttribute(type, FaceType(cornerCount));
        report.SetAttribute(id, std::uint64_t(index + 1));
        report.SetAttribute(corners, std::uint64_t(cornerCount));
        report.CloseElement();
    }
    report.CloseElement();
}

} // namespace

bool View::FillReport(ZELVizCore::AReport* report)
{
    if (!report)
        return false;
    report->StartReport("scene");

    const CameraVectors& camera = m_camera.Vectors();
    report->OpenElement("camera");
    report->SetAttribute("Name", std::wstring(L"camera"));
    report->SetAttribute("Type", std::wstring(L"Camera"));
    report->SetAttribute("Position", Triple(camera.position));
    report->SetAttribute("Target", Triple(camera.target));
    report->SetAttribute("Up", Triple(camera.up));
    report->SetAttribute("SmoothTransitions", m_camera.GetFlag());
    report->CloseElement();

    for (const Body& body : m_model.scene.bodies)
        WriteBody(*report, body);

    report->OpenElement("lights");
    report->SetAttribute("Name", std::wstring(L"kovalights"));
    for (const Light& light : m_model.lights) {
        report->OpenElement("light");
        report->SetAttribute("Name", light.name);
        report->SetAttribute("Type", std::wstring(L"Directional"));
        report->SetAttribute("Color", Triple(light.diffuse));
        report->SetAttribute("Direction", Triple(light.direction));
        report->CloseElement();
    }
    report->CloseElement();

    const bool enabled = m_viewObjects.IsEnabled();
    report->OpenElement("view_objects");
    report->SetAttribute("Name", std::wstring(L"view_objects"));
    report->SetAttribute("Enabled", enabled);
    report->OpenElement("axes");
    report->SetAttribute("Name", std::wstring(L"axes"));
    report->SetAttribute("Type", std::wstring(L"AxisTriad"));
    report->CloseElement();
    report->OpenElement("grid");
    report->SetAttribute("Name", std::wstring(L"grid"));
    report->SetAttribute("Type", std::wstring(L"Grid"));
    report->CloseElement();
    report->CloseElement();

    report->EndReport();
    return true;
}

} // namespace KovaViewer
