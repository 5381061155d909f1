#pragma once
// Where scenes come from: mesh files read through Assimp, and the built-in demo scene.

#include "Scene.h"

#include "KovaViewer/ViewerSession.h"

#include <string>
#include <vector>

namespace KovaViewer {

// The bodies of a mesh file, numbered 1, 2, ... in the order of the file's node tree (depth
// first, a node before its children). Every node that holds meshes is one body, with all of its
// meshes' polygons as they stand in the file (not triangulated), in the node's world placement.
// A body takes its material's diffuse colour when the file gives one, otherwise a colour of the
// viewer's palette. The file is checked (a regular file, counts it can hold), then parsed by the
// loader process under the limits. Throws std::runtime_error, "cannot load scene 'PATH':
// REASON" in one line, when the file cannot be read or holds no polygon.
std::vector<Body> LoadMeshFile(const std::string& path, const LoadLimits& limits);

// A box, a cylinder and a sphere side by side, in distinct colours, numbered 1, 2, 3.
std::vector<Body> MakeDemoScene();

// The palette colour of the body at the given 0-based position in its scene.
Color PaletteColor(std::size_t index);

// UTF-8 to a wide string of code points; a malformed sequence becomes U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

} // namespace KovaViewer
