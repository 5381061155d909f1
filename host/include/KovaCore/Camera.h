#pragma once
// The camera of a view, and the capabilities a view may offer besides drawing. A view offers
// them by deriving from these interfaces; callers find them with dynamic_cast from the view:
//
//   if (auto* provider = dynamic_cast<KovaCore::ICameraProvider*>(view))
//       if (KovaCore::Camera* camera = provider->GetCamera()) camera->GetVectors(p, t, u);

namespace KovaCore {

class Camera {
public:
    virtual ~Camera() = default;
    // Eye point, point looked at, up vector; stored exactly as set.
    virtual void GetVectors(float position[3], float target[3], float up[3]) const = 0;
    // Takes effect before the next frame is drawn.
    virtual void SetVectors(const float position[3], const float target[3], const float up[3]) = 0;
    // One boolean setting of the viewer's choosing that a timing run switches off (the reference
    // viewer: smooth camera transitions).
    virtual bool GetFlag() const = 0;
    virtual void SetFlag(bool on) = 0;
};

class ICameraProvider {
public:
    virtual ~ICameraProvider() = default;
    // May be null.
    virtual Camera* GetCamera() = 0;
};

// Whether the view draws its view objects (axes, grid and the like).
class ViewObjectSettings {
public:
    virtual ~ViewObjectSettings() = default;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(const bool& on) = 0;
};

class IViewObjectProvider {
public:
    virtual ~IViewObjectProvider() = default;
    virtual ViewObjectSettings* GetViewObjectSettings() = 0;
};

// What draws the session's content. Optional capabilities (the report providers of ZELVizCore)
// are found with dynamic_cast from it.
class IContentRenderer {
public:
    virtual ~IContentRenderer() = default;
};

} // namespace KovaCore
