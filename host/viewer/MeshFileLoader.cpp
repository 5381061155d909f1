#include "SceneSources.h"

#include "PlyCheck.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace KovaViewer {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("cannot load scene '" + path + "': " + reason);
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
    try {
        CheckPlyFile(path);
    } catch (const std::runtime_error& refusal) {
        Fail(path, refusal.what());
    }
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
