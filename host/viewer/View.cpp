/*
 * Draws a frame from the session's shared model and the view's own settings.
 */
#include "View.h"

namespace KovaViewer {

void View::Display()
{
    m_renderer.Render({m_model.scene, m_model.lights, m_camera.NextFrame(), m_viewObjects.IsEnabled(),
                       m_model.highlight});
}

} // namespace KovaViewer
