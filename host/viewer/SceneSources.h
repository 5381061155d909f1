#pragma once
// Where scenes come from: mesh files read through Assimp, and the built-in demo scene.

#include "Scene.h"

#include <string>
#include <vector>

namespace KovaViewer {

// The bodies of a mesh file, numbered 1, 2, ... in the order of the file's node tree (depth
// first, a node before its children). Every node that holds meshes is one body, with all of its
// meshes' polygons as they stand in the file (not triangulated), in the node's world placement.
// A body takes its material's diffuse colour when the file gives one, otherwise a colour of the
// viewer's palette. Throws std::runtime_error naming the file and the reason when the file
// cannot be read or holds no polygon.
std::vector<Body> LoadMeshFile(const std::string& path);

// A box, a cylinder and a sphere side by side, in distinct colours, numbered 1, 2, 3.
std::vector<Body> MakeDemoScene();

// The palette colour of the body at the given 0-based position in its scene.
Color PaletteColor(std::size_t index);

// UTF-8 to a wide string of code points; a malformed sequence becomes U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

} // namespace KovaViewer
