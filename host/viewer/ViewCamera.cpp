/*
 * Keeps the camera vectors as set, as last drawn, and as they stood when a transition began. The
 * setters either make the drawn vectors jump or start a countdown, and NextFrame walks that
 * countdown. A transition therefore advances by frames drawn, not by time.
 */
#include "ViewCamera.h"

#include <algorithm>

namespace KovaViewer {

namespace {

std::array<float, 3> Blend(const std::array<float, 3>& from, const std::array<float, 3>& to, float t)
{
    return {{from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t}};
}

} // namespace

void ViewCamera::GetVectors(float position[3], float target[3], float up[3]) const
{
    std::copy(m_vectors.position.begin(), m_vectors.position.end(), position);
    std::copy(m_vectors.target.begin(), m_vectors.target.end(), target);
    std::copy(m_vectors.up.begin(), m_vectors.up.end(), up);
}

void ViewCamera::SetVectors(const float position[3], const float target[3], const float up[3])
{
    std::copy(position, position + 3, m_vectors.position.begin());
    std::copy(target, target + 3, m_vectors.target.begin());
    std::copy(up, up + 3, m_vectors.up.begin());
    if (m_smooth) {
        // A change during a transition starts again from the picture on screen, with the full
        // count of frames, so the view does not jump.
        m_from = m_drawn;
        m_framesLeft = kTransitionFrames;
    } else {
        m_drawn = m_vectors;
        m_framesLeft = 0;
    }
}

void ViewCamera::SetFlag(bool on)
{
    m_smooth = on;
    if (!on) {
        m_drawn = m_vectors;
        m_framesLeft = 0;
    }
}

void ViewCamera::SetAtOnce(const CameraVectors& vectors)
{
    m_vectors = m_drawn = vectors;
    m_framesLeft = 0;
}

CameraVectors ViewCamera::NextFrame()
{
    if (m_framesLeft > 0) {
        --m_framesLeft;
        if (m_framesLeft == 0) {
            // Copied rather than blended, so the transition ends on the exact vectors without
            // rounding.
            m_drawn = m_vectors;
        } else {
            // The first frame after a change has 7 left, so t = (8 - 7) / 8 = 0.125; the last
            // blended one has t = 0.875.
            const float t = float(kTransitionFrames - m_framesLeft) / kTransitionFrames;
            m_drawn = {Blend(m_from.position, m_vectors.position, t), Blend(m_from.target, m_vectors.target, t),
                       Blend(m_from.up, m_vectors.up, t)};
        }
    }
    return m_drawn;
}

} // namespace KovaViewer
