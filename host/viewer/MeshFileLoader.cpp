#include "SceneSources.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KovaViewer {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("cannot load scene '" + path + "': " + reason);
}

// Assimp's PLY reader can loop for ever on a header line that lacks its fields (an "element"
// without a count, say), so a PLY header is checked line by line before Assimp sees the file.
// The header is text even in binary PLY files. Only the shape of each line is checked; what the
// types and counts mean is left to Assimp.
void CheckPlyHeader(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line))
        return; // Assimp reports unreadable files itself.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != "ply")
        return;

    constexpr int kMaxHeaderLines = 10000;
    for (int number = 2; number <= kMaxHeaderLines && std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.empty())
            Fail(path, "malformed PLY header: line " + std::to_string(number) + " is empty");
        const std::string& keyword = fields[0];
        bool wellFormed = false;
        if (keyword == "end_header")
            return;
        if (keyword == "comment" || keyword == "obj_info")
            wellFormed = true;
        else if (keyword == "format")
            wellFormed = fields.size() == 3;
        else if (keyword == "element")
            wellFormed = fields.size() == 3 && fields[2].find_first_not_of("0123456789") == std::string::npos;
        else if (keyword == "property")
            wellFormed = fields.size() == 3 || (fields.size() == 5 && fields[1] == "list");
        if (!wellFormed)
            Fail(path, "malformed PLY header at line " + std::to_string(number) + ": '" + line + "'");
    }
    Fail(path, "malformed PLY header: no end_header line");
}

bool FileColor(const aiScene& scene, const aiMesh& mesh, Color& color)
{
    if (mesh.mMaterialIndex >= scene.mNumMaterials)
        return false;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    // Importers make up an unnamed or default-named material when the file has none; its one
    // grey (or white) would make every body of such a file look the same.
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME)
        return false;
    aiColor3D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS)
        return false;
    color = {{diffuse.r, diffuse.g, diffuse.b}};
    return true;
}

void CollectBodies(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parentPlacement,
                   std::vector<Body>& bodies)
{
    const aiMatrix4x4 placement = parentPlacement * node.mTransformation;
    if (node.mNumMeshes > 0) {
        const std::uint64_t id = bodies.size() + 1;
        std::wstring name = WideFromUtf8(node.mName.C_Str());
        if (name.empty())
            name = L"body " + std::to_wstring(id);
        BodyBuilder builder(std::move(name));
        Color color = PaletteColor(bodies.size());
        bool colorFound = false;
        std::vector<Vec3> corners;
        for (unsigned m = 0; m < node.mNumMeshes; ++m) {
            if (node.mMeshes[m] >= scene.mNumMeshes)
                continue;
            const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
            if (!colorFound)
                colorFound = FileColor(scene, mesh, color);
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                corners.clear();
                for (unsigned c = 0; c < face.mNumIndices; ++c) {
                    if (face.mIndices[c] >= mesh.mNumVertices)
                        continue;
                    const aiVector3D position = placement * mesh.mVertices[face.mIndices[c]];
                    corners.push_back({{position.x, position.y, position.z}});
                }
                builder.AddFace(corners);
            }
        }
        if (!builder.Empty()) {
            Body body = builder.Finish(color);
            body.id = id;
            bodies.push_back(std::move(body));
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        CollectBodies(scene, *node.mChildren[c], placement, bodies);
}

} // namespace

std::vector<Body> LoadMeshFile(const std::string& path)
{
    CheckPlyHeader(path);
    Assimp::Importer importer;
    // No post-processing: faces must stay the file's polygons, and positions are merged by the
    // body builder rather than by Assimp's vertex joining (which also compares normals).
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene)
        Fail(path, importer.GetErrorString());
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode || scene->mNumMeshes == 0)
        Fail(path, "the file holds no mesh");
    std::vector<Body> bodies;
    CollectBodies(*scene, *scene->mRootNode, aiMatrix4x4(), bodies);
    if (bodies.empty())
        Fail(path, "the file holds no polygon");
    return bodies;
}

} // namespace KovaViewer
