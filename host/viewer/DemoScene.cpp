/*
 * Builds a small sample scene of a box, a cylinder and a sphere from plain polygons. Each shape
 * function feeds corner lists, counter-clockwise seen from outside, to a BodyBuilder and finishes
 * it with a colour; MakeDemoScene then places the bodies and numbers them.
 */
#include "SceneSources.h"

#include <cmath>

namespace KovaViewer {

namespace {

constexpr float kPi = 3.14159265358979f;

Body Box(const Vec3& low, const Vec3& high, const Color& color)
{
    // The arguments choose between low and high and are not coordinates: corner(1, 0, 1) is high
    // x, low y, high z.
    const auto corner = [&](int x, int y, int z) {
        return Vec3{{x ? high[0] : low[0], y ? high[1] : low[1], z ? high[2] : low[2]}};
    };
    BodyBuilder builder(L"box");
    // Counter-clockwise seen from outside.
    builder.AddFace({corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)});
    builder.AddFace({corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)});
    builder.AddFace({corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)});
    builder.AddFace({corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)});
    builder.AddFace({corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)});
    builder.AddFace({corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)});
    return builder.Finish(color);
}

Body Cylinder(const Vec3& baseCenter, float radius, float height, int segments, const Color& color)
{
    std::vector<Vec3> bottom, top;
    for (int i = 0; i < segments; ++i) {
        const float angle = 2 * kPi * float(i) / float(segments);
        const float x = baseCenter[0] + radius * std::cos(angle);
        // Subtracting the sine makes growing angles run counter-clockwise seen from above. The top
        // cap can therefore use the points in order, while the bottom cap needs them reversed.
        const float z = baseCenter[2] - radius * std::sin(angle);
        bottom.push_back({{x, baseCenter[1], z}});
        top.push_back({{x, baseCenter[1] + height, z}});
    }
    BodyBuilder builder(L"cylinder");
    for (int i = 0; i < segments; ++i) {
        const int next = (i + 1) % segments;
        builder.AddFace({bottom[i], bottom[next], top[next], top[i]});
    }
    builder.AddFace(top);
    builder.AddFace(std::vector<Vec3>(bottom.rbegin(), bottom.rend()));
    return builder.Finish(color);
}

Body Sphere(const Vec3& center, float radius, int slices, int stacks, const Color& color)
{
    const auto point = [&](int stack, int slice) {
        const float polar = kPi * float(stack) / float(stacks);
        // The modulo closes the seam exactly: slice 16 of 16 becomes slice 0 and gives identical
        // coordinates, where the cosine and sine of a rounded full turn might differ slightly.
        const float azimuth = 2 * kPi * float(slice % slices) / float(slices);
        return Vec3{{center[0] + radius * std::sin(polar) * std::cos(azimuth),
                     center[1] + radius * std::cos(polar),
                     center[2] - radius * std::sin(polar) * std::sin(azimuth)}};
    };
    // The poles are computed once, because the sine of a rounded pi is not quite zero and would
    // give each slice a slightly different south pole.
    const Vec3 north{{center[0], center[1] + radius, center[2]}};
    const Vec3 south{{center[0], center[1] - radius, center[2]}};
    BodyBuilder builder(L"sphere");
    for (int slice = 0; slice < slices; ++slice) {
        builder.AddFace({north, point(1, slice), point(1, slice + 1)});
        for (int stack = 1; stack + 1 < stacks; ++stack)
            builder.AddFace({point(stack, slice), point(stack + 1, slice), point(stack + 1, slice + 1),
                             point(stack, slice + 1)});
        builder.AddFace({south, point(stacks - 1, slice + 1), point(stacks - 1, slice)});
    }
    return builder.Finish(color);
}

} // namespace

Color PaletteColor(std::size_t index)
{
    static const Color palette[] = {
        {{0.85f, 0.25f, 0.20f}}, {{0.25f, 0.65f, 0.30f}}, {{0.25f, 0.40f, 0.85f}}, {{0.90f, 0.70f, 0.15f}},
        {{0.60f, 0.30f, 0.75f}}, {{0.15f, 0.70f, 0.75f}}, {{0.85f, 0.45f, 0.60f}}, {{0.55f, 0.55f, 0.55f}},
    };
    // Wraps around after eight colours, so index 8 gives the first again.
    return palette[index % (sizeof palette / sizeof palette[0])];
}

std::vector<Body> MakeDemoScene()
{
    std::vector<Body> bodies;
    // All three stand on y = 0 and are 1.6 wide, with gaps of 0.9 along x.
    bodies.push_back(Box({{-3.3f, 0.0f, -0.8f}}, {{-1.7f, 1.6f, 0.8f}}, PaletteColor(0)));
    bodies.push_back(Cylinder({{0.0f, 0.0f, 0.0f}}, 0.8f, 1.6f, 24, PaletteColor(1)));
    bodies.push_back(Sphere({{2.5f, 0.8f, 0.0f}}, 0.8f, 16, 8, PaletteColor(2)));
    // Ids run from 1 and must differ within a scene, since the renderer keys its meshes by them.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        bodies[i].id = i + 1;
    return bodies;
}

} // namespace KovaViewer
