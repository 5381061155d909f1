#pragma once
// The view's camera and view-object settings.
//
// The camera stores its vectors exactly as set. Its flag is smooth transitions (on by default):
// while on, a change made through SetVectors is eased in over the next kTransitionFrames frames,
// the frames drawing the way from the vectors last drawn to the new ones; GetVectors answers the
// new vectors at once. While off, or for SetAtOnce, the next frame draws the new vectors.
// Switching the flag off during a transition ends it.

#include "KovaCore/Camera.h"
#include "KovaViewer/ViewerSession.h"

namespace KovaViewer {

class ViewCamera final : public KovaCore::Camera {
public:
    static constexpr int kTransitionFrames = 8;

    void GetVectors(float position[3], float target[3], float up[3]) const override;
    void SetVectors(const float position[3], const float target[3], const float up[3]) override;
    bool GetFlag() const override { return m_smooth; }
    void SetFlag(bool on) override;

    const CameraVectors& Vectors() const { return m_vectors; }
    void SetAtOnce(const CameraVectors& vectors);
    // The vectors the next frame draws with; advances a transition by one frame.
    CameraVectors NextFrame();

private:
    CameraVectors m_vectors{{{0, 0, 1}}, {{0, 0, 0}}, {{0, 1, 0}}};
    CameraVectors m_from = m_vectors;
    CameraVectors m_drawn = m_vectors;
    bool m_smooth = true;
    int m_framesLeft = 0;
};

class ViewObjects final : public KovaCore::ViewObjectSettings {
public:
    bool IsEnabled() const override { return m_enabled; }
    void SetEnabled(const bool& on) override { m_enabled = on; }

private:
    bool m_enabled = true;
};

} // namespace KovaViewer
