#pragma once

#include "ContentRenderer.h"

#include <string>

namespace KovaViewer {

// Writes the frame as an 8-bit RGBA PNG, top row first. Throws std::runtime_error naming the
// file and libpng's reason.
void WritePng(const std::string& path, const FrameImage& frame);

} // namespace KovaViewer
