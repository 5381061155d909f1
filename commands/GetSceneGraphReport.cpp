#include "commands/GetSceneGraphReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"
#include "report/QtXmlReportFactory.h"
#include "report/PromptlyFreedMemory.h"
#include "report/ReportError.h"
#include "report/StreamingXmlReport.h"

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

    if (!m_filePath.empty()) {
        SaveReport(*view);
        return;
    }
    // The text is made as the view writes it, as a file is; only a report that writer declines
    // (or an empty one) is made as a document, the view asked for it a second time.
    {
        StreamingXmlReport streamed;
        view->FillReport(&streamed);
        if (streamed.Finish() == StreamingXmlReport::Outcome::Saved) {
            m_result = L"\"" + streamed.Text() + L"\"";
            return;
        }
    }
    QtXmlReportFactory factory;
    std::unique_ptr<ZELVizCore::AReport> report(factory.Create());
    view->FillReport(report.get());
    m_result = L"\"" + report->ToText() + L"\"";
    // Only the text is kept: the document's blocks are merged as they are freed, so that no
    // later allocation pays for them. Building it with fast bins on keeps building fast.
    const PromptlyFreedMemory promptly;
    report.reset();
}

// The report goes to its file as the view writes it; only a report that writer declines is
// made as a document first and saved from it, the view asked for it a second time.
void GetSceneGraphReport::SaveReport(ZELVizCore::IView3D& view)
{
    StreamingXmlReport streamed(m_filePath);
    view.FillReport(&streamed);
    StreamingXmlReport::Outcome outcome = streamed.Finish();
    if (outcome == StreamingXmlReport::Outcome::Declined) {
        QtXmlReportFactory factory;
        std::unique_ptr<ZELVizCore::AReport> report(factory.Create());
        view.FillReport(report.get());
        outcome = report->SaveTo(m_filePath) ? StreamingXmlReport::Outcome::Saved
                                             : StreamingXmlReport::Outcome::NotSaved;
        const PromptlyFreedMemory promptly;
        report.reset();
    }
    if (outcome != StreamingXmlReport::Outcome::Saved)
        throw ReportError("Could not save report");
    m_result = L"Saved report to " + m_filePath;
}

KOVA_DEFINE_COMMAND_FACTORIES(GetSceneGraphReport)

} // namespace Kova::DebugScriptCommands
