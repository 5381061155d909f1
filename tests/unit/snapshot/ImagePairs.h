#pragma once
// Small image pairs, each showing one part of the comparison at work. The unit tests check what
// each pair must give; the reference test checks that the counts agree with another
// implementation of the same metric.

#include "SnapshotTestSupport.h"

#include "snapshot/ImageCompare.h"

#include <string>
#include <vector>

namespace KovaSnapshotTest {

struct ImagePair {
    std::string name;
    Image expected;
    Image actual;
    Kova::Snapshot::ImageCompareOptions options;
};

// A mid grey field with one pixel moved by `step` on every channel. For a grey change only the
// brightness term counts, 0.5053 x step², against 35215 x 0.1² = 352.15: 26 stays under, 27 is over.
inline ImagePair OneGreyPixel(const std::string& name, int step)
{
    ImagePair pair{name, Filled(9, 9, {128, 128, 128, 255}), Filled(9, 9, {128, 128, 128, 255}), {}};
    const auto value = static_cast<std::uint8_t>(128 + step);
    Set(pair.actual, 4, 4, {value, value, value, 255});
    return pair;
}

inline std::vector<ImagePair> ImagePairs()
{
    std::vector<ImagePair> pairs;
    {
        const Image disc = SmoothDisc(24, 24, 11.3, 12.1, 7.4);
        pairs.push_back({"identical", disc, disc, {}});
    }
    pairs.push_back(OneGreyPixel("one pixel just under the threshold", 26));
    pairs.push_back(OneGreyPixel("one pixel just over the threshold", 27));
    {
        ImagePair pair = OneGreyPixel("one pixel over a raised threshold", 60);
        pair.options.threshold = 0.3;
        pairs.push_back(pair);
    }
    pairs.push_back({"anti-aliased edge shifted by half a pixel", SmoothDisc(24, 24, 11.3, 12.1, 7.4),
                     SmoothDisc(24, 24, 11.8, 12.1, 7.4), {}});
    // Pixels on the border have neighbours outside the image, which the detector counts.
    pairs.push_back({"anti-aliased edge crossing the border", SmoothDisc(14, 14, 1.2, 6.6, 5.3),
                     SmoothDisc(14, 14, 1.7, 6.9, 5.3), {}});
    {
        ImagePair pair{"anti-aliased edge shifted, includeAA", SmoothDisc(24, 24, 11.3, 12.1, 7.4),
                       SmoothDisc(24, 24, 11.8, 12.1, 7.4), {}};
        pair.options.includeAA = true;
        pairs.push_back(pair);
    }
    {
        // A block of changed colour: partly hidden by the mask below.
        ImagePair pair{"block of changed colour", Filled(12, 10, {40, 90, 200, 255}),
                       Filled(12, 10, {40, 90, 200, 255}), {}};
        for (int y = 2; y < 7; ++y)
            for (int x = 3; x < 9; ++x)
                Set(pair.actual, x, y, {220, 40, 40, 255});
        pairs.push_back(pair);
        pair.name = "block of changed colour, partly masked";
        pair.options.mask = {{3, 2, 4, 5}, {-5, -5, 6, 6}, {20, 20, 3, 3}};
        pairs.push_back(pair);
    }
    {
        // Half-transparent pixels are blended against white before they are measured, and fully
        // transparent ones all look white whatever their colour.
        ImagePair pair{"alpha", Filled(8, 8, {0, 0, 0, 0}), Filled(8, 8, {0, 0, 0, 0}), {}};
        Set(pair.actual, 1, 1, {255, 0, 0, 0});           // transparent red: no difference
        Set(pair.expected, 3, 3, {0, 0, 0, 128});         // half black against
        Set(pair.actual, 3, 3, {0, 0, 0, 140});           // a little more black: under
        Set(pair.expected, 5, 5, {0, 0, 0, 60});          // faint black against
        Set(pair.actual, 5, 5, {0, 0, 0, 250});           // almost opaque: over
        Set(pair.expected, 6, 2, {200, 30, 30, 255});     // opaque red against
        Set(pair.actual, 6, 2, {200, 30, 30, 90});        // the same red, faded: over
        pairs.push_back(pair);
    }
    return pairs;
}

inline ImagePair PairNamed(const std::string& name)
{
    for (const ImagePair& pair : ImagePairs()) {
        if (pair.name == name)
            return pair;
    }
    ADD_FAILURE() << "no image pair " << name;
    return {};
}

} // namespace KovaSnapshotTest
