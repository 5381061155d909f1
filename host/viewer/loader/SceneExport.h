#pragma once
// The loader's side of a scene load: Assimp reads the file, and its scene is written out as the
// plain data of SceneData.h. Used by kova-scene-loader, and in-process by the benchmark that
// measures what the loader process costs.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace KovaViewer {

// Where the data goes: a file descriptor or memory.
class SceneDataSink {
public:
    virtual ~SceneDataSink() = default;
    virtual void Write(const void* bytes, std::size_t size) = 0;
};

class MemorySink final : public SceneDataSink {
public:
    void Write(const void* bytes, std::size_t size) override;
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// Writes through a buffer to a file descriptor it does not own; throws std::runtime_error when
// the descriptor refuses the data.
class DescriptorSink final : public SceneDataSink {
public:
    explicit DescriptorSink(int descriptor) : m_descriptor(descriptor) {}
    ~DescriptorSink() override = default;
    void Write(const void* bytes, std::size_t size) override;
    void Flush();

private:
    void WriteOut(const unsigned char* bytes, std::size_t size);

    int m_descriptor;
    std::vector<unsigned char> m_buffer;
};

// Writes a refusal: the scene data that tells the viewer why the file cannot be used.
void WriteRefusal(const std::string& reason, SceneDataSink& sink);

// "the loader ran out of memory (std::bad_alloc) " and when.
std::string OutOfMemory(const std::string& when);

// Reads the mesh file and writes its bodies, or a refusal naming why it cannot be used: Assimp's
// error, or a scene whose parts the bodies are built from do not hold together (a missing node,
// mesh, vertex or face list, a face without corners, a corner outside its mesh). Files the
// scene refers to are opened only when they are regular files.
// finished, when given, runs after the last byte is written, while Assimp's scene still stands.
void ExportSceneFile(const std::string& path, SceneDataSink& sink, const std::function<void()>& finished = {});

} // namespace KovaViewer
