#pragma once
// PNG files as RGBA images.
//
// Encoding is deterministic: the same image always gives the same bytes (no time stamp, fixed
// compression), so two runs that draw the same frame write byte-identical files. Decoding takes
// any PNG (palette, grey, 16-bit, with or without alpha) and gives 8-bit RGBA.

#include "snapshot/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kova::Snapshot {

// Largest image read or written, in pixels: far beyond any view, small enough that a corrupt
// header cannot ask for gigabytes.
constexpr std::uint64_t kMaxImagePixels = 16384ull * 16384ull;

// Throw std::runtime_error naming `what` (a path, or a description of the data) and the cause.
std::vector<std::uint8_t> EncodePng(const Image& image);
Image DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& what);

Image ReadPngFile(const std::string& path);
// Through WriteFileReplacing: the old file stays until the new one is complete.
void WritePngFile(const std::string& path, const Image& image);

} // namespace Kova::Snapshot
