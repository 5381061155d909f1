/*
 * Draws through an OSMesa context, made on first use, into a pixel buffer held here, which is
 * passed afresh on every bind because a size change or a swapped-out frame can move the pixels.
 */
#include "OffscreenContext.h"

#include <stdexcept>

namespace KovaViewer {

OffscreenContext::~OffscreenContext()
{
    if (!m_context)
        return;
    if (m_gl->GetCurrentContext() == m_context)
        m_gl->MakeCurrent(nullptr, nullptr, 0, 0, 0);
    m_gl->DestroyContext(m_context);
}

void OffscreenContext::MakeCurrent(int width, int height)
{
    if (!m_context) {
        const GlApi& gl = LoadGlApi();
        m_context = gl.CreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!m_context)
            throw std::runtime_error("cannot create an OSMesa rendering context");
        // Set only once the context exists, so code that has tested m_context may use m_gl.
        m_gl = &gl;
    }
    if (width != m_width || height != m_height) {
        m_buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        m_width = width;
        m_height = height;
    }
    if (!m_gl->MakeCurrent(m_context, m_buffer.data(), GL_UNSIGNED_BYTE, m_width, m_height))
        throw std::runtime_error("cannot bind the OSMesa context to its frame buffer");
}

void OffscreenContext::TakeFrame(std::vector<std::uint8_t>& frame)
{
    // OSMesa still points at the memory the caller now owns, so MakeCurrent or
    // MakeCurrentForCleanup has to run before more GL calls.
    frame.swap(m_buffer);
    // The buffer OSMesa is bound to next: what the caller held, of whatever size it was.
    m_buffer.resize(frame.size());
}

bool OffscreenContext::MakeCurrentForCleanup()
{
    if (!m_context || m_buffer.empty())
        return false;
    return m_gl->MakeCurrent(m_context, m_buffer.data(), GL_UNSIGNED_BYTE, m_width, m_height) == GL_TRUE;
}

} // namespace KovaViewer
