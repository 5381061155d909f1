#pragma once
// The renderer's entry points, loaded on first use.
//
//   const GlApi& gl = LoadGlApi();   // throws std::runtime_error naming the library or symbol
//   gl.Clear(GL_COLOR_BUFFER_BIT);
//
// OSMesa, and the LLVM it pulls in, take tens of milliseconds to load; a script that never draws
// does not need them, so libKovaViewer does not link them. The first frame, context or renderer
// query opens the library (libOSMesa.so.8, or the file KOVA_OSMESA_LIBRARY names) and fills the
// table once for the life of the process; every entry is checked then, so a missing one is an
// error at that first use and never a null call later. A failed load is remembered and reported
// again on every later use: the process does not retry.
//
// The library is never unloaded: Mesa registers exit handlers and thread-local state that must
// outlive every context.

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

namespace KovaViewer {

// Every GL call the viewer makes, as gl<Name>; the types come from the headers' prototypes.
#define KOVA_GL_FUNCTIONS(X) \
    X(Begin)                 \
    X(BindBuffer)            \
    X(BufferData)            \
    X(Clear)                 \
    X(ClearColor)            \
    X(Color3f)               \
    X(Color3fv)              \
    X(ColorMaterial)         \
    X(DeleteBuffers)         \
    X(DepthFunc)             \
    X(Disable)               \
    X(DisableClientState)    \
    X(DrawArrays)            \
    X(Enable)                \
    X(EnableClientState)     \
    X(End)                   \
    X(Finish)                \
    X(Frustum)               \
    X(GenBuffers)            \
    X(GetIntegerv)           \
    X(GetString)             \
    X(LightModelfv)          \
    X(LightModeli)           \
    X(Lightfv)               \
    X(LineWidth)             \
    X(LoadIdentity)          \
    X(LoadMatrixf)           \
    X(MatrixMode)            \
    X(NormalPointer)         \
    X(PointSize)             \
    X(PolygonOffset)         \
    X(ShadeModel)            \
    X(Vertex3f)              \
    X(Vertex3fv)             \
    X(VertexPointer)         \
    X(Viewport)

// The OSMesa calls, as OSMesa<Name>.
#define KOVA_OSMESA_FUNCTIONS(X) \
    X(CreateContextExt)          \
    X(DestroyContext)            \
    X(GetCurrentContext)         \
    X(GetProcAddress)            \
    X(MakeCurrent)

struct GlApi {
#define KOVA_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
#define KOVA_OSMESA_MEMBER(name) decltype(&::OSMesa##name) name = nullptr;
    KOVA_GL_FUNCTIONS(KOVA_GL_MEMBER)
    KOVA_OSMESA_FUNCTIONS(KOVA_OSMESA_MEMBER)
#undef KOVA_GL_MEMBER
#undef KOVA_OSMESA_MEMBER
};

// The library opened when KOVA_OSMESA_LIBRARY is unset or empty.
constexpr const char* kDefaultRendererLibrary = "libOSMesa.so.8";

// The filled table. Throws std::runtime_error when the library cannot be loaded or lacks an entry
// point, naming both.
const GlApi& LoadGlApi();

} // namespace KovaViewer
