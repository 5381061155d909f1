#pragma once
// One OSMesa rendering context and the colour buffer it draws into.
//
// Every session has its own context, so GL state never passes from one session to another;
// MakeCurrent must be called before any GL call, since another session may have drawn since.

#include <cstdint>
#include <vector>

struct osmesa_context;

namespace KovaViewer {

class OffscreenContext {
public:
    // Throws std::runtime_error when OSMesa cannot create a context.
    OffscreenContext();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // Binds the context to a buffer of the given size (reallocated when the size changed).
    // Throws std::runtime_error when OSMesa refuses.
    void MakeCurrent(int width, int height);
    // Binds the context to its current buffer, for releasing GL objects; false when it never
    // had one.
    bool MakeCurrentForCleanup();

private:
    osmesa_context* m_context = nullptr;
    std::vector<std::uint8_t> m_buffer;
    int m_width = 0;
    int m_height = 0;
};

} // namespace KovaViewer
