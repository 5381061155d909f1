#include "commands/GetSceneGraphReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"
#include "report/QtXmlReportFactory.h"
#include "report/ReleaseFreedMemoryOnExit.h"
#include "report/ReportError.h"

#include "ZELVizCore/AReport.h"
#include "ZELVizCore/IView3D.h"

#include <memory>

namespace Kova::DebugScriptCommands {

GetSceneGraphReport::GetSceneGraphReport()
{
    Declare(*this, "GetSceneGraphReport",
            L"Returns an XML Report describing the scene graph. You can also specify the path to save the XML report to.")
        .Input<&GetSceneGraphReport::m_filePath>("Filepath", L"The filepath to save the XML report to",
                                                 CommandBase::Optional)
        .Returns<&GetSceneGraphReport::m_result>(L"XML report")
        .Arguments({"Filepath"});
}

GetSceneGraphReport::~GetSceneGraphReport() = default;

void GetSceneGraphReport::RunImpl()
{
    ZELVizCore::IView3D* view = CurrentView();
    if (view == nullptr)
        throw ReportError("<Error: Debug.GetSceneGraphReport - no view available>");

    QtXmlReportFactory factory;
    const ReleaseFreedMemoryOnExit release;
    const std::unique_ptr<ZELVizCore::AReport> report(factory.Create());
    view->FillReport(report.get());

    if (m_filePath.empty()) {
        m_result = L"\"" + report->ToText() + L"\"";
        return;
    }
    if (!report->SaveTo(m_filePath))
        throw ReportError("Could not save report");
    m_result = L"Saved report to " + m_filePath;
}

KOVA_DEFINE_COMMAND_FACTORIES(GetSceneGraphReport)

} // namespace Kova::DebugScriptCommands
