#include "SceneExport.h"

#include "../SceneData.h"
#include "formats/SceneFileChecks.h"

#include "common/RegularFile.h"

#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KovaViewer {

void MemorySink::Write(const void* bytes, std::size_t size)
{
    const auto* first = static_cast<const unsigned char*>(bytes);
    m_bytes.insert(m_bytes.end(), first, first + size);
}

void DescriptorSink::Write(const void* bytes, std::size_t size)
{
    constexpr std::size_t kBufferSize = 1 << 20;
    const auto* first = static_cast<const unsigned char*>(bytes);
    if (m_buffer.size() + size > kBufferSize) {
        Flush();
        if (size >= kBufferSize) {
            WriteOut(first, size);
            return;
        }
    }
    m_buffer.insert(m_buffer.end(), first, first + size);
}

void DescriptorSink::Flush()
{
    WriteOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void DescriptorSink::WriteOut(const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error(std::string("cannot write the scene data: ") + std::strerror(errno));
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

namespace {

// Refuses to open anything but a regular file, so that a scene naming a FIFO or a device as
// its material or buffer file fails to open it instead of blocking or reading for ever.
// (Assimp's own Exists opens the file to find out.) The scene file itself is the one already
// opened and checked, read through its descriptor however often Assimp opens it: its path may
// name another file by now.
class RegularFilesOnly final : public Assimp::DefaultIOSystem {
public:
    RegularFilesOnly(std::string scenePath, int sceneDescriptor)
        : m_scenePath(std::move(scenePath)), m_sceneDescriptor(sceneDescriptor)
    {
    }

    bool Exists(const char* file) const override
    {
        if (file != nullptr && m_scenePath == file)
            return true;
        struct stat status;
        return file != nullptr && ::stat(file, &status) == 0 && S_ISREG(status.st_mode);
    }

    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (file != nullptr && m_scenePath == file && std::strchr(mode, 'w') == nullptr) {
            // A new open file of its own, so that two streams of it never share an offset.
            char opened[64];
            std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", m_sceneDescriptor);
            std::FILE* stream = std::fopen(opened, "rb");
            return stream != nullptr ? new SceneStream(stream, m_scenePath) : nullptr;
        }
        if (file == nullptr)
            return nullptr;
        if (std::strchr(mode, 'w') != nullptr)
            return Assimp::DefaultIOSystem::Open(file, mode);
        // Through the one opener of users' files: a FIFO, socket, device or folder is refused
        // on its open descriptor, without waiting.
        Kova::OpenedFile opened = Kova::OpenRegularFile(file);
        if (!opened.descriptor.Valid())
            return nullptr;
        std::FILE* stream = ::fdopen(opened.descriptor.Get(), "rb");
        if (stream == nullptr)
            return nullptr;
        opened.descriptor.Release();
        return new SceneStream(stream, file);
    }

private:
    class SceneStream final : public Assimp::DefaultIOStream {
    public:
        SceneStream(std::FILE* stream, const std::string& name) : Assimp::DefaultIOStream(stream, name) {}
    };

    std::string m_scenePath;
    int m_sceneDescriptor;
};

class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& reason)
{
    throw Refusal(reason);
}

void Number(SceneDataSink& sink, std::uint32_t value)
{
    sink.Write(&value, sizeof value);
}

void Floats(SceneDataSink& sink, float a, float b, float c)
{
    const float values[3] = {a, b, c};
    sink.Write(values, sizeof values);
}

std::string NameOf(const aiString& name)
{
    return std::string(name.data, strnlen(name.data, std::min<std::size_t>(name.length, sizeof name.data - 1)));
}

bool FileColor(const aiScene& scene, const aiMesh& mesh, aiColor3D& color)
{
    if (mesh.mMaterialIndex >= scene.mNumMaterials || scene.mMaterials == nullptr ||
        scene.mMaterials[mesh.mMaterialIndex] == nullptr)
        return false;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    // Importers make up an unnamed or default-named material when the file has none; its one
    // grey (or white) would make every body of such a file look the same.
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        NameOf(name) == AI_DEFAULT_MATERIAL_NAME)
        return false;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS)
        return false;
    return std::isfinite(color.r) && std::isfinite(color.g) && std::isfinite(color.b);
}

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

struct PlacedNode {
    const aiNode* node;
    aiMatrix4x4 placement;
};

// The nodes that hold meshes, depth first, a node before its children, each with its world
// placement. An explicit stack: a file may nest its nodes thousands deep.
std::vector<PlacedNode> BodyNodes(const aiNode& root)
{
    std::vector<PlacedNode> bodies;
    std::vector<PlacedNode> stack{{&root, root.mTransformation}};
    while (!stack.empty()) {
        const PlacedNode placed = stack.back();
        stack.pop_back();
        const aiNode& node = *placed.node;
        if (node.mNumMeshes > 0)
            bodies.push_back(placed);
        if (node.mNumChildren > 0 && node.mChildren == nullptr)
            Refuse("node '" + NameOf(node.mName) + "' has no list of its children");
        for (unsigned c = node.mNumChildren; c-- > 0;) {
            const aiNode* child = node.mChildren[c];
            if (child == nullptr)
                Refuse("child " + std::to_string(c + 1) + " of node '" + NameOf(node.mName) + "' is missing");
            stack.push_back({child, placed.placement * child->mTransformation});
        }
    }
    return bodies;
}

const aiMesh& MeshOf(const aiScene& scene, const aiNode& node, unsigned which)
{
    if (node.mMeshes == nullptr)
        Refuse("node '" + NameOf(node.mName) + "' has no list of its meshes");
    const unsigned index = node.mMeshes[which];
    if (index >= scene.mNumMeshes)
        Refuse("node '" + NameOf(node.mName) + "' names mesh " + std::to_string(index) + " of " +
               std::to_string(scene.mNumMeshes));
    const aiMesh* mesh = scene.mMeshes[index];
    if (mesh == nullptr)
        Refuse("mesh " + std::to_string(index) + " is missing");
    if ((mesh->mNumVertices > 0 && mesh->mVertices == nullptr) || (mesh->mNumFaces > 0 && mesh->mFaces == nullptr))
        Refuse("mesh '" + NameOf(mesh->mName) + "' lacks its vertices or faces");
    return *mesh;
}

void CheckFaces(const aiMesh& mesh)
{
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0 || face.mIndices == nullptr)
            Refuse("face " + std::to_string(f + 1) + " of mesh '" + NameOf(mesh.mName) + "' has no corners");
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            if (face.mIndices[c] >= mesh.mNumVertices)
                Refuse("face " + std::to_string(f + 1) + " of mesh '" + NameOf(mesh.mName) + "' names vertex " +
                       std::to_string(face.mIndices[c]) + " of " + std::to_string(mesh.mNumVertices));
        }
    }
}

void ExportBody(const aiScene& scene, const PlacedNode& placed, SceneDataSink& sink)
{
    const aiNode& node = *placed.node;
    std::vector<const aiMesh*> meshes;
    std::uint64_t positions = 0;
    std::uint64_t faces = 0;
    std::uint64_t corners = 0;
    aiColor3D color;
    bool colorFound = false;
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        const aiMesh& mesh = MeshOf(scene, node, m);
        if (!colorFound)
            colorFound = FileColor(scene, mesh, color);
        meshes.push_back(&mesh);
        positions += mesh.mNumVertices;
        // Points and lines of a mesh are not faces.
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            if (mesh.mFaces[f].mNumIndices >= 3) {
                ++faces;
                corners += mesh.mFaces[f].mNumIndices;
            }
        }
    }
    const std::string name = NameOf(node.mName);

    Number(sink, static_cast<std::uint32_t>(name.size()));
    sink.Write(name.data(), name.size());
    Number(sink, colorFound ? 1 : 0);
    Floats(sink, color.r, color.g, color.b);

    // Written a mesh at a time: a million small writes would cost more than the data.
    Number(sink, static_cast<std::uint32_t>(positions));
    std::vector<float> placedPositions;
    for (const aiMesh* mesh : meshes) {
        placedPositions.resize(std::size_t(mesh->mNumVertices) * 3);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D position = placed.placement * mesh->mVertices[v];
            placedPositions[3 * std::size_t(v)] = position.x;
            placedPositions[3 * std::size_t(v) + 1] = position.y;
            placedPositions[3 * std::size_t(v) + 2] = position.z;
        }
        sink.Write(placedPositions.data(), placedPositions.size() * sizeof(float));
    }
    Number(sink, static_cast<std::uint32_t>(faces));
    Number(sink, static_cast<std::uint32_t>(corners));
    std::vector<std::uint32_t> numbers;
    for (const aiMesh* mesh : meshes) {
        numbers.clear();
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            if (mesh->mFaces[f].mNumIndices >= 3)
                numbers.push_back(mesh->mFaces[f].mNumIndices);
        }
        sink.Write(numbers.data(), numbers.size() * sizeof numbers[0]);
    }
    std::uint32_t base = 0;
    for (const aiMesh* mesh : meshes) {
        numbers.clear();
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices < 3)
                continue;
            for (unsigned c = 0; c < face.mNumIndices; ++c)
                numbers.push_back(base + face.mIndices[c]);
        }
        sink.Write(numbers.data(), numbers.size() * sizeof numbers[0]);
        base += mesh->mNumVertices;
    }
}

} // namespace

void WriteRefusal(const std::string& reason, SceneDataSink& sink)
{
    const std::string text = reason.substr(0, SceneData::kMaxRefusalBytes);
    sink.Write(SceneData::kMagic, sizeof SceneData::kMagic);
    Number(sink, SceneData::kVersion);
    Number(sink, SceneData::kRefusal);
    Number(sink, static_cast<std::uint32_t>(text.size()));
    sink.Write(text.data(), text.size());
    sink.Write(SceneData::kEndMagic, sizeof SceneData::kEndMagic);
}

std::string OutOfMemory(const std::string& when)
{
    return "the loader ran out of memory (std::bad_alloc) " + when;
}

void ExportSceneFile(const std::string& path, SceneDataSink& sink, const std::function<void()>& finished)
{
    // Only a regular file, and one whose header counts it can hold, goes to Assimp.
    Kova::OpenedFile file;
    try {
        file = CheckSceneFile(path);
    } catch (const std::runtime_error& refusal) {
        WriteRefusal(refusal.what(), sink);
        return;
    } catch (const std::bad_alloc&) {
        WriteRefusal(OutOfMemory("while checking the file's header"), sink);
        return;
    }
    Assimp::Importer importer;
    importer.SetIOHandler(new RegularFilesOnly(path, file.descriptor.Get()));  // the importer owns it
    // No post-processing: faces must stay the file's polygons, and positions are merged by the
    // viewer's body builder rather than by Assimp's vertex joining (which also compares normals).
    // Nor Assimp's validation of its scene: it refuses whole files for parts the viewer never
    // uses (a light without a node, an empty mesh beside good ones); what the bodies are built
    // from is checked here instead.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        const std::string error = importer.GetErrorString();
        // Assimp catches what its readers throw and keeps only the text: a bare
        // "std::bad_alloc" says nothing to a reader of the message.
        if (error.find("std::bad_alloc") != std::string::npos)
            WriteRefusal(OutOfMemory("while Assimp read the file"), sink);
        else
            WriteRefusal(error.empty() ? std::string("Assimp cannot read the file") : error, sink);
        return;
    }
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode || scene->mNumMeshes == 0 ||
        scene->mMeshes == nullptr) {
        WriteRefusal("the file holds no mesh", sink);
        return;
    }
    // The whole scene is checked before the first byte of it is written, so that a refusal
    // never follows half a scene.
    std::vector<PlacedNode> nodes;
    try {
        nodes = BodyNodes(*scene->mRootNode);
        for (const PlacedNode& placed : nodes) {
            std::uint64_t positions = 0;
            std::uint64_t corners = 0;
            for (unsigned m = 0; m < placed.node->mNumMeshes; ++m) {
                const aiMesh& mesh = MeshOf(*scene, *placed.node, m);
                CheckFaces(mesh);
                positions += mesh.mNumVertices;
                for (unsigned f = 0; f < mesh.mNumFaces; ++f)
                    corners += mesh.mFaces[f].mNumIndices;
            }
            if (positions > kMaxCount || corners > kMaxCount)
                Refuse("node '" + NameOf(placed.node->mName) + "' holds more than 4294967295 vertices or corners");
        }
    } catch (const Refusal& refusal) {
        WriteRefusal(refusal.what(), sink);
        return;
    }
    if (nodes.size() > kMaxCount) {
        WriteRefusal("the file holds more than 4294967295 bodies", sink);
        return;
    }
    sink.Write(SceneData::kMagic, sizeof SceneData::kMagic);
    Number(sink, SceneData::kVersion);
    Number(sink, SceneData::kScene);
    Number(sink, static_cast<std::uint32_t>(nodes.size()));
    for (const PlacedNode& placed : nodes)
        ExportBody(*scene, placed, sink);
    sink.Write(SceneData::kEndMagic, sizeof SceneData::kEndMagic);
    if (finished)
        finished();
}

} // namespace KovaViewer
