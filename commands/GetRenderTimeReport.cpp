#include "commands/GetRenderTimeReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Geometry.h"
#include "ZELVizCore/Reports.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace Kova::DebugScriptCommands {

namespace {

// A line usually fits this buffer; a longer one gets a buffer of its own size, so that a long
// name is written whole rather than cut.
constexpr std::size_t kLineBufferCharacters = 128;

// The text of the wide format "%s = %s\n" with the name and the value text.
std::wstring FormatLine(const std::wstring& name, const std::wstring& value)
{
    const std::size_t needed = name.size() + value.size() + 5; // " = ", "\n" and the terminator
    std::vector<wchar_t> line(std::max(kLineBufferCharacters, needed));
    const int written = std::swprintf(line.data(), line.size(), L"%ls = %ls\n", name.c_str(), value.c_str());
    if (written < 0)
        throw std::runtime_error("<Error: Debug.getRenderTimeReport - could not format the report>");
    return std::wstring(line.data(), static_cast<std::size_t>(written));
}

} // namespace

GetRenderTimeReport::GetRenderTimeReport()
{
    Declare(*this, "GetRenderTimeReport", L"Gets a report about render timing")
        .Returns<&GetRenderTimeReport::m_reportText>(L"The report.")
        .Arguments({});
}

GetRenderTimeReport::~GetRenderTimeReport() = default;

void GetRenderTimeReport::RunImpl()
{
    auto* provider = dynamic_cast<ZELVizCore::IRenderTimeReportProvider*>(CurrentContentRenderer());
    if (provider == nullptr)
        throw std::runtime_error("<Error: Debug.getRenderTimeReport - no renderer available>");

    const ZELVizCore::TimeReport entries = provider->GetTimeReport();
    std::wstring text;
    for (const auto& [name, value] : entries)
        text += FormatLine(name, ZELVizCore::Utils::DoubleToWstring(value, "%6.3f"));
    m_reportText = text;
}

KOVA_DEFINE_COMMAND_FACTORIES(GetRenderTimeReport)

} // namespace Kova::DebugScriptCommands
