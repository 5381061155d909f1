#pragma once

#include "module/DebugCommandBase.h"

#include <string>

namespace Kova::DebugScriptCommands {

// Reads two saved scene-graph reports back and compares them element by element: answers true
// when they match, and fails with the difference and the element ids where it lies otherwise.
class CompareSceneGraphReport : public DebugCommandBase {
public:
    CompareSceneGraphReport();
    ~CompareSceneGraphReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    std::wstring m_baseFile;
    std::wstring m_highlightedFile;
    bool m_result = false;
};

} // namespace Kova::DebugScriptCommands
