#pragma once

#include "module/DebugCommandBase.h"

#include <string>

namespace ZELVizCore {
class IView3D;
}

namespace Kova::DebugScriptCommands {

// Has the current view write its scene graph into a new XML report, and returns the report's
// text in double quotation marks, or saves it to "Filepath" and says so.
class GetSceneGraphReport : public DebugCommandBase {
public:
    GetSceneGraphReport();
    ~GetSceneGraphReport() override;

private:
    void RunImpl() override;
    void SaveReport(ZELVizCore::IView3D& view);
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    std::wstring m_filePath;
    std::wstring m_result;
};

} // namespace Kova::DebugScriptCommands
