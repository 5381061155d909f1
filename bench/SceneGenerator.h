#pragma once
// The two scenes of the end-to-end benchmark, written as OBJ files:
//
//   WriteAssembly(path, 1000, 1000)   1000 bodies ("g body_N"), each a strip of 1000 triangles:
//                                     a report of 1,001,008 elements
//   WritePart(path, 1000, 500)        one body of 1000 x 500 x 2 = 1,000,000 triangles
//
// Both are plain grids, so that the files stay small to write and the scene's cost lies in
// loading, drawing and reporting it.

#include <cstdio>
#include <memory>
#include <string>

namespace KovaBench {

namespace SceneFiles {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File OpenForWriting(const std::string& path)
{
    File file(std::fopen(path.c_str(), "w"));
    if (file)
        std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
    return file;
}

// Writes a grid of columns x rows cells, two triangles each, at the given offset. Vertex
// numbers start after the `firstVertex - 1` vertices written before.
inline bool WriteGrid(std::FILE* file, int columns, int rows, double x, double y, double cell, long firstVertex)
{
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            if (std::fprintf(file, "v %g %g 0\n", x + column * cell, y + row * cell) < 0)
                return false;
        }
    }
    const long stride = columns + 1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const long corner = firstVertex + row * stride + column;
            if (std::fprintf(file, "f %ld %ld %ld\nf %ld %ld %ld\n", corner, corner + 1, corner + stride + 1, corner,
                             corner + stride + 1, corner + stride) < 0)
                return false;
        }
    }
    return true;
}

} // namespace SceneFiles

// Bodies laid out in rows of 40, each a strip of trianglesPerBody triangles (an even number).
inline bool WriteAssembly(const std::string& path, int bodies, int trianglesPerBody)
{
    const SceneFiles::File file = SceneFiles::OpenForWriting(path);
    if (!file)
        return false;
    const int columns = trianglesPerBody / 2;
    const double cell = 1.0 / columns;
    long nextVertex = 1;
    for (int body = 0; body < bodies; ++body) {
        if (std::fprintf(file.get(), "g body_%d\n", body) < 0)
            return false;
        if (!SceneFiles::WriteGrid(file.get(), columns, 1, (body % 40) * 1.25, (body / 40) * 0.5, cell, nextVertex))
            return false;
        nextVertex += 2L * (columns + 1);
    }
    return std::fflush(file.get()) == 0;
}

inline bool WritePart(const std::string& path, int columns, int rows)
{
    const SceneFiles::File file = SceneFiles::OpenForWriting(path);
    if (!file)
        return false;
    if (std::fprintf(file.get(), "g part\n") < 0)
        return false;
    if (!SceneFiles::WriteGrid(file.get(), columns, rows, 0, 0, 1.0 / columns, 1))
        return false;
    return std::fflush(file.get()) == 0;
}

} // namespace KovaBench
