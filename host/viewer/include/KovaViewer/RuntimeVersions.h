#pragma once
// The versions of what the viewer runs with, for a program's --version:
//
//   std::cout << "Assimp " << KovaViewer::AssimpVersion() << "\n";
//   const KovaViewer::RendererDescription renderer = KovaViewer::DescribeRenderer();

#include <string>

namespace KovaViewer {

// The version of the Assimp library scenes are read with, as "major.minor.patch".
std::string AssimpVersion();

struct RendererDescription {
    std::string renderer;  // GL_RENDERER
    std::string version;   // GL_VERSION
};

// What a 1x1 rendering context of the viewer's renderer answers. Throws std::runtime_error when
// no context can be made.
RendererDescription DescribeRenderer();

} // namespace KovaViewer
