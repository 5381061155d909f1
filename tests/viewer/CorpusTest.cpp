// The real-file corpus: every file of Assimp's test models is opened through the viewer, one
// folder per run (viewer_corpus MODELS_FOLDER FOLDER). Each must load or be refused in one line,
// within the load limits and without harm to the host; the files known to be good must load
// with the topology recorded here. Files the loader's own checks refuse before Assimp reads them
// are listed, and none may be a good one.

#include "KovaViewer/ViewerSession.h"
#include "SceneFileChecks.h"
#include "ZELVizCore/AReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Loads the files below one folder into a viewer session, counts their bodies, faces, edges and
// vertices, and holds the known ones against a table. main sorts the files and takes them one by
// one: CheckSceneFile first, then LoadScene whatever the check said, so that both answers are
// seen. After a load, the view fills a TopologyReport, whose totals are compared with the entry in
// kGoodFiles. Breaches go to the fault lambda, which prints and counts them while the run goes on;
// the count decides the exit status.
struct Topology {
    // The order is that of the table's initialisers, and as the four share a type, a reordering
    // would compile and silently change the meaning of the entries. {1, 12, 18, 8} is one cube of
    // triangles: 12 faces, 18 edges, 8 vertices; with square faces it is {1, 6, 12, 8}.
    std::uint64_t bodies, faces, edges, vertices;

    bool operator==(const Topology& other) const
    {
        return bodies == other.bodies && faces == other.faces && edges == other.edges && vertices == other.vertices;
    }
};

// The files that load today, with their bodies, faces, edges and vertices.
const std::map<std::string, Topology> kGoodFiles = {
    {"3DS/CameraRollAnim.3ds", {1, 12, 18, 8}},
    {"3DS/CameraRollAnimWithChildObject.3ds", {2, 24, 36, 16}},
    {"3DS/RotatingCube.3DS", {1, 12, 18, 8}},
    {"3DS/TargetCameraAnim.3ds", {1, 12, 18, 8}},
    {"3DS/cube_with_diffuse_texture.3DS", {1, 12, 18, 8}},
    {"3DS/cube_with_specular_texture.3DS", {1, 12, 18, 8}},
    {"3DS/cubes_with_alpha.3DS", {5, 60, 90, 40}},
    {"3DS/fels.3ds", {1, 768, 1152, 386}},
    {"3DS/test1.3ds", {9, 108, 162, 72}},
    {"Collada/COLLADA.dae", {2, 6720, 10084, 3370}},
    {"Collada/COLLADA_triangulate.dae", {2, 6722, 10086, 3370}},
    {"Collada/Cinema4D.dae", {3, 1296, 1962, 671}},
    {"Collada/ConcavePolygon.dae", {1, 1, 65, 64}},
    {"Collada/anims_with_full_rotations_between_keys.DAE", {64, 384, 768, 512}},
    {"Collada/box_nested_animation.dae", {1, 12, 18, 8}},
    {"Collada/cube_UTF8BOM.dae", {1, 6, 12, 8}},
    {"Collada/cube_emptyTags.dae", {1, 6, 12, 8}},
    {"Collada/cube_triangulate.dae", {1, 12, 18, 8}},
    {"Collada/cube_tristrips.dae", {1, 12, 18, 8}},
    {"Collada/cube_with_2UVs.DAE", {1, 12, 18, 8}},
    {"Collada/cube_xmlspecialchars.dae", {1, 6, 12, 8}},
    {"Collada/duck.dae", {1, 2144, 4250, 2108}},
    {"Collada/duck_triangulate.dae", {1, 4212, 6318, 2108}},
    {"Collada/earthCylindrical.DAE", {2, 1920, 2880, 964}},
    {"Collada/kwxport_test_vcolors.dae", {1, 12, 18, 8}},
    {"Collada/regr01.dae", {1, 172, 358, 199}},
    {"Collada/sphere.dae", {1, 400, 780, 382}},
    {"Collada/sphere_triangulate.dae", {1, 760, 1140, 382}},
    {"Collada/teapot_instancenodes.DAE", {2, 2048, 3040, 1058}},
    {"Collada/teapots.DAE", {3, 2976, 4560, 1587}},
    {"OBJ/WusonOBJ.obj", {1, 3732, 5804, 2117}},
    {"OBJ/box.obj", {1, 6, 12, 8}},
    {"OBJ/box_longline.obj", {1, 6, 12, 8}},
    {"OBJ/box_mat_with_spaces.obj", {1, 6, 12, 8}},
    {"OBJ/box_without_lineending.obj", {1, 6, 12, 8}},
    {"OBJ/concave_polygon.obj", {1, 1, 65, 64}},
    {"OBJ/cube_mtllib_after_g.obj", {1, 12, 18, 8}},
    {"OBJ/cube_usemtl.obj", {1, 12, 18, 8}},
    {"OBJ/cube_with_vertexcolors.obj", {1, 12, 18, 8}},
    {"OBJ/cube_with_vertexcolors_uni.obj", {1, 12, 18, 8}},
    {"OBJ/empty_mat.obj", {1, 256, 384, 130}},
    {"OBJ/multiple_spaces.obj", {1, 1, 3, 3}},
    {"OBJ/number_formats.obj", {1, 1, 3, 3}},
    {"OBJ/regr01.obj", {55, 2710, 4090, 1342}},
    {"OBJ/regr_3429812.obj", {3, 3, 10, 10}},
    {"OBJ/space_in_material_name.obj", {1, 1, 65, 64}},
    {"OBJ/spider.obj", {19, 1368, 2016, 734}},
    {"OBJ/testmixed.obj", {1, 6, 12, 8}},
    {"OFF/Cube.off", {1, 6, 12, 8}},
    {"OFF/Wuson.off", {1, 3732, 5804, 2117}},
    {"OFF/invalid.off", {1, 1, 0, 1}},
    {"PLY/Wuson.ply", {1, 3732, 5804, 2117}},
    {"PLY/cube.ply", {1, 6, 12, 8}},
    {"PLY/cube_binary.ply", {1, 12, 18, 8}},
    {"PLY/cube_uv.ply", {1, 6, 12, 8}},
    {"PLY/float-color.ply", {1, 1, 3, 3}},
    {"STL/3DSMaxExport.STL", {1, 2000, 2992, 1042}},
    {"STL/Spider_ascii.stl", {1, 1368, 2004, 722}},
    {"STL/Spider_binary.stl", {1, 1368, 2004, 722}},
    {"STL/Wuson.stl", {1, 3732, 5804, 2117}},
    {"STL/sphereWithHole.stl", {1, 285, 432, 146}},
    {"STL/triangle.stl", {1, 1, 3, 3}},
    {"STL/triangle_with_empty_solid.stl", {1, 1, 3, 3}},
    {"STL/triangle_with_two_solids.stl", {2, 2, 6, 6}},
    {"glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF/BoxTextured-glTF/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", {3, 3624, 5440, 1840}},
    {"glTF/IncorrectVertexArrays/Cube_v1.gltf", {4, 46, 72, 32}},
    {"glTF/TwoBoxes/TwoBoxes.gltf", {2, 24, 36, 16}},
    {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", {67, 121496, 172150, 60033}},
    {"glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb", {1, 12, 18, 8}},
    {"glTF2/BoxTexcoords-glTF/boxTexcoords.gltf", {1, 12, 18, 8}},
    {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", {1, 12, 18, 8}},
    {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF2/BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", {1, 12, 18, 8}},
    {"glTF2/ClearCoat-glTF/ClearCoatTest.gltf", {27, 37116, 56286, 19224}},
    {"glTF2/IncorrectVertexArrays/Cube.gltf", {4, 46, 72, 32}},
    {"glTF2/IndexOutOfRange/IndexOutOfRange.gltf", {1, 11, 18, 8}},
    {"glTF2/cameras/Cameras.gltf", {1, 2, 5, 4}},
    {"glTF2/draco/2CylinderEngine.gltf", {67, 110336, 168566, 57384}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_04.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_06.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_11.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_12.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_13.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_14.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_15.gltf", {1, 2, 5, 4}},
    {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", {1, 12, 18, 8}},
    {"glTF2/simple_skin/simple_skin.gltf", {1, 8, 17, 10}},
    {"glTF2/textureTransform/TextureTransformTest.gltf", {12, 24, 60, 48}},
    {"invalid/malformed2.obj", {1, 5, 12, 8}},
};

// Sums the counts of every body the view reports.
class TopologyReport final : public ZELVizCore::AReport {
public:
    // The totals are added to and never reset, so a report serves for one scene.
    Topology topology{0, 0, 0, 0};

    void StartReport(const std::string&) override {}
    void EndReport() override {}
    void OpenElement(const std::string& name) override
    {
        // Depth counts the open elements, so 1 is the outermost level. A "body" nested deeper is
        // not counted. Opening a child clears m_inBody, so a body's attributes have to be set
        // before its first child opens.
        ++m_depth;
        m_inBody = m_depth == 1 && name == "body";
        if (m_inBody)
            ++topology.bodies;
    }
    void CloseElement() override
    {
        // Relies on calls to OpenElement and CloseElement coming in pairs; otherwise the depth
        // drifts and later bodies are missed.
        if (--m_depth == 0)
            m_inBody = false;
    }
    void SetAttribute(const std::string& name, std::uint64_t value) override
    {
        // Attributes of elements inside a body, or of other outermost elements, may bear the same
        // names and would be added on top of the body's own.
        if (!m_inBody || m_depth != 1)
            return;
        // Names are matched exactly, capital letter included; other numbers are ignored. With two
        // bodies of 12 faces each, faces ends at 24.
        if (name == "Faces")
            topology.faces += value;
        else if (name == "Edges")
            topology.edges += value;
        else if (name == "Vertices")
            topology.vertices += value;
    }
    // The counts are taken from the std::uint64_t overload alone, so the other attribute types,
    // comments and texts are dropped.
    void SetAttribute(const std::string&, bool) override {}
    void SetAttribute(const std::string&, const std::wstring&) override {}
    void SetAttribute(const std::string&, double) override {}
    void AddComment(const std::wstring&) override {}
    void AddText(const std::wstring&) override {}

private:
    // This report just gathers numbers: it has no text to give, and false says that nothing was
    // saved, restored or compared.
    std::wstring ToTextImpl() const override { return std::wstring(); }
    bool SaveToImpl(const std::wstring&) const override { return false; }
    bool RestoreImpl(const std::wstring&) override { return false; }
    bool CompareImpl(const AReport&, std::wstring&, std::string&) const override { return false; }

    int m_depth = 0;
    bool m_inBody = false;
};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    // Status 2 keeps a wrong command line apart from status 1, which means that files were tried
    // and faults found.
    if (argc != 3) {
        std::fprintf(stderr, "usage: viewer_corpus MODELS_FOLDER FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path models = argv[1];
    std::vector<fs::path> files;
    // Subfolders are searched too, and files are taken whatever their extension, so those that
    // hold no scene have to be refused properly as well.
    for (const auto& entry : fs::recursive_directory_iterator(models / argv[2])) {
        if (!entry.is_directory())
            files.push_back(entry.path());
    }
    // The order of a directory iterator is unspecified. Sorting gives the same sequence of loads,
    // and output that can be compared between runs.
    std::sort(files.begin(), files.end());

    // Generous for a busy two-core machine and the sanitizer build: the slowest file takes a
    // few seconds in the normal build.
    const KovaViewer::LoadLimits limits{300, 6144};
    // One session takes the files in turn, so a load also has to work after the success or refusal
    // of the one before. The limits are set before the first load.
    auto session = KovaViewer::ViewerSession::Create(64, 48);
    session->SetLoadLimits(limits);
    int faults = 0;
    const auto fault = [&](const std::string& text) {
        std::printf("FAULT %s\n", text.c_str());
        ++faults;
    };
    for (const fs::path& file : files) {
        const std::string path = file.string();
        // The table's keys are relative to the models folder, not to the folder chosen for the
        // run: /m/OBJ/box.obj under /m becomes "OBJ/box.obj".
        const std::string name = file.lexically_relative(models).string();
        const auto good = kGoodFiles.find(name);
        try {
            // Run separately to learn which files the checks turn away by themselves. A refusal
            // here is printed, is a fault for a file in the table only, and does not skip the load
            // below.
            KovaViewer::CheckSceneFile(path);
        } catch (const std::runtime_error& refusal) {
            std::printf("refused by a check: %s: %s\n", name.c_str(), refusal.what());
            if (good != kGoodFiles.end())
                fault(name + " is a good file, yet a check refuses it");
        }
        // Started after the check, so the seconds printed cover loading and filling the report.
        const auto start = std::chrono::steady_clock::now();
        try {
            session->LoadScene(path);
            TopologyReport report;
            session->GetView()->FillReport(&report);
            const Topology& t = report.topology;
            std::printf("loaded %s: %llu bodies, %llu faces, %llu edges, %llu vertices (%.2f s)\n", name.c_str(),
                        static_cast<unsigned long long>(t.bodies), static_cast<unsigned long long>(t.faces),
                        static_cast<unsigned long long>(t.edges), static_cast<unsigned long long>(t.vertices),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // A file outside the table may load with whatever counts; the line just printed shows
            // what an entry for it would hold.
            if (good != kGoodFiles.end() && !(t == good->second))
                fault(name + " loads with another topology than recorded");
        } catch (const std::runtime_error& error) {
            // Refusal is an accepted result for a file outside the table, provided that its
            // message is well formed and no limit was hit. Exceptions that are not a
            // std::runtime_error are not caught and end the run.
            const std::string message = error.what();
            std::printf("refused %s: %s\n", name.c_str(), message.c_str());
            const std::string prefix = "cannot load scene '" + path + "': ";
            // rfind with position 0 looks at the start only, so a result other than 0 means that
            // the prefix is not there. A message as long as the prefix names the file but gives no
            // reason.
            if (message.rfind(prefix, 0) != 0 || message.size() == prefix.size() || Contains(message, "\n"))
                fault(name + " is refused without one line naming it and the reason");
            // Running into a limit is a fault for files outside the table too. It is recognised by
            // the wording of the message, so these two texts have to stay in step with the
            // loader's.
            if (Contains(message, ": loading took longer than") || Contains(message, ": loading used more than"))
                fault(name + " does not load within the limits");
            // Counted on top of the faults above: a good file that runs out of time adds two, so
            // the total may exceed the number of files at fault.
            if (good != kGoodFiles.end())
                fault(name + " is a good file, yet it is refused");
        }
    }
    // A folder without files ends with 0 files, 0 faults and status 0.
    std::printf("%zu files, %d faults\n", files.size(), faults);
    return faults == 0 ? 0 : 1;
}
