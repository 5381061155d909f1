/*
 * Allocates the zeroed pixel buffer of a sized image.
 */
#include "snapshot/Image.h"

namespace Kova::Snapshot {

// Widening each factor first keeps the product from overflowing int.
Image::Image(int imageWidth, int imageHeight)
    : width(imageWidth), height(imageHeight),
      rgba(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight) * 4, 0)
{
}

} // namespace Kova::Snapshot
