#pragma once
// One OSMesa rendering context and the colour buffer it draws into.
//
// Every session has its own context, so GL state never passes from one session to another;
// MakeCurrent must be called before any GL call, since another session may have drawn since.
// The context, and the renderer's library with it, is made by the first MakeCurrent: a session
// that never draws never loads the renderer.

#include "GlApi.h"

#include <cstdint>
#include <vector>

namespace KovaViewer {

class OffscreenContext {
public:
    OffscreenContext() = default;
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // Binds the context to a buffer of the given size (reallocated when the size changed),
    // making the context first if need be. Throws std::runtime_error when the renderer's library
    // cannot be loaded or OSMesa refuses.
    void MakeCurrent(int width, int height);
    // Binds the context to its current buffer, for releasing GL objects; false when it never
    // had one.
    bool MakeCurrentForCleanup();
    // Once the frame drawn is finished (glFinish), OSMesa has left it in the buffer, rows bottom
    // to top as glReadPixels gives them: exchanges that buffer with `frame`, which is made the
    // buffer's size and takes the next frame. No pixel is copied.
    void TakeFrame(std::vector<std::uint8_t>& frame);

    // The renderer's entry points; valid once MakeCurrent has succeeded.
    const GlApi& Gl() const { return *m_gl; }

private:
    const GlApi* m_gl = nullptr;
    OSMesaContext m_context = nullptr;
    std::vector<std::uint8_t> m_buffer;
    int m_width = 0;
    int m_height = 0;
};

} // namespace KovaViewer
