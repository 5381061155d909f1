// libFuzzer target for a scene load's first looks at a file's bytes: the loader's count checks
// before Assimp (OFF, PLY, STL, OBJ and glTF files), and the viewer's building of bodies from a
// loader's data.
// The first byte picks what the rest is:
//
//   0 .. 4   a file named .off, .ply, .stl, .obj or .gltf, through the checks
//   5        the loader's data, through the body building
//
// Either may refuse its input with std::runtime_error; anything else (a crash, a sanitizer
// report, another exception, a body that breaks its own invariants) is a fault.

#include "SceneData.h"
#include "SceneFileChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void CheckBody(const KovaViewer::Body& body)
{
    if (body.faceStart.empty() || body.faceStart.back() != body.faceCorners.size() || body.FaceCount() == 0)
        std::abort();
    for (std::uint32_t corner : body.faceCorners) {
        if (corner >= body.vertices.size())
            std::abort();
    }
    for (const auto& edge : body.edges) {
        if (edge[0] >= body.vertices.size() || edge[1] >= body.vertices.size() || edge[0] == edge[1])
            std::abort();
    }
    for (const auto& vertex : body.vertices) {
        if (!std::isfinite(vertex[0]) || !std::isfinite(vertex[1]) || !std::isfinite(vertex[2]))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kNames[] = {"fuzz.off", "fuzz.ply", "fuzz.stl", "fuzz.obj", "fuzz.gltf"};
    const unsigned mode = data[0] % 6;
    try {
        if (mode < 5) {
            KovaViewer::CheckSceneBytes(kNames[mode], data + 1, size - 1);
        } else {
            std::uint64_t id = 0;
            for (const KovaViewer::Body& body : KovaViewer::BodiesFromSceneData(data + 1, size - 1)) {
                if (body.id != ++id)
                    std::abort();
                CheckBody(body);
            }
        }
    } catch (const std::runtime_error&) {
        // A refusal.
    }
    return 0;
}
