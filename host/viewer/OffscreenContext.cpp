#include "OffscreenContext.h"

#include <GL/osmesa.h>

#include <stdexcept>

namespace KovaViewer {

OffscreenContext::OffscreenContext()
{
    m_context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!m_context)
        throw std::runtime_error("cannot create an OSMesa rendering context");
}

OffscreenContext::~OffscreenContext()
{
    if (OSMesaGetCurrentContext() == m_context)
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(m_context);
}

void OffscreenContext::MakeCurrent(int width, int height)
{
    if (width != m_width || height != m_height) {
        m_buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        m_width = width;
        m_height = height;
    }
    if (!OSMesaMakeCurrent(m_context, m_buffer.data(), GL_UNSIGNED_BYTE, m_width, m_height))
        throw std::runtime_error("cannot bind the OSMesa context to its frame buffer");
}

bool OffscreenContext::MakeCurrentForCleanup()
{
    if (m_buffer.empty())
        return false;
    return OSMesaMakeCurrent(m_context, m_buffer.data(), GL_UNSIGNED_BYTE, m_width, m_height) == GL_TRUE;
}

} // namespace KovaViewer
