#pragma once
// A 3D view. Optional capabilities (ICameraProvider, IViewObjectProvider in KovaCore) are found
// with dynamic_cast from an IView3D.

namespace ZELVizCore {

class AReport;

class IView3D {
public:
    virtual ~IView3D() = default;
    // Draws one frame before returning.
    virtual void Display() = 0;
    // Writes the scene graph into the report through its building operations (StartReport ...
    // EndReport). Answers whether it wrote anything.
    virtual bool FillReport(AReport* report) = 0;
};

} // namespace ZELVizCore
