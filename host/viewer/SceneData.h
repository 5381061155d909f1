#pragma once
// The plain data the scene loader process sends back: per body its name, colour, placed
// positions and polygons, nothing of the parser's own structures. The loader writes it into a
// shared memory file; the viewer reads it as untrusted input and builds its bodies from it.
//
// Layout, in the byte order of the machine (both ends run on it), every number 32 bits:
//
//   "KSCN" version
//   kind                                         0: a scene, 1: a refusal
//   refusal: length, that many bytes of UTF-8    one line: why the file cannot be loaded
//   scene:   bodies, then per body:
//            nameLength, name bytes (UTF-8)
//            hasColor (0 or 1), red, green, blue (floats)
//            positions, then x y z (floats) each, already in the body's world placement
//            faces, corners, then each face's corner count (3 or more), then each corner's
//            index into the body's positions
//   "KEND"

#include "Scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KovaViewer {

namespace SceneData {

constexpr char kMagic[4] = {'K', 'S', 'C', 'N'};
constexpr char kEndMagic[4] = {'K', 'E', 'N', 'D'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kScene = 0;
constexpr std::uint32_t kRefusal = 1;
// Longest name and refusal text a loader may send; Assimp's names stop at 1 KB.
constexpr std::uint32_t kMaxNameBytes = 64 * 1024;
constexpr std::uint32_t kMaxRefusalBytes = 64 * 1024;

} // namespace SceneData

// The bodies described by a loader's data, numbered 1, 2, ... in the order sent (a body
// without a polygon of three corners or more is left out and takes no number), each with its
// own colour or else the palette's. Throws std::runtime_error with the reason, without the
// file's name: the loader's refusal, "vertex N of body 'NAME' has a non-finite coordinate",
// "the file holds no polygon", or "the loader sent malformed data (...)".
std::vector<Body> BodiesFromSceneData(const unsigned char* data, std::size_t size);

} // namespace KovaViewer
