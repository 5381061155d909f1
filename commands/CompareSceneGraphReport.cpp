#include "commands/CompareSceneGraphReport.h"

#include "module/Factories.h"
#include "properties/Declare.h"
#include "report/QtXmlReportFactory.h"
#include "report/ReleaseFreedMemoryOnExit.h"
#include "report/ReportError.h"
#include "report/StreamingCompare.h"

#include "ZELVizCore/AReport.h"

#include <QString>

#include <memory>
#include <optional>

namespace Kova::DebugScriptCommands {

namespace {

// Each UTF-16 unit of the text becomes one byte holding its low 8 bits, so ASCII passes
// unchanged and a character beyond the first 256 is cut (one beyond the Basic Multilingual
// Plane is cut as its two surrogate units).
std::string LowBytesOfUtf16(const std::wstring& text)
{
    const QString units = QString::fromStdWString(text);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(units.size()));
    for (const QChar unit : units)
        bytes.push_back(static_cast<char>(unit.unicode() & 0xFF));
    return bytes;
}

} // namespace

CompareSceneGraphReport::CompareSceneGraphReport()
{
    Declare(*this, "CompareSceneGraphReport", L"Returns a string stating the difference between two string files.")
        .Input<&CompareSceneGraphReport::m_baseFile>("basefile", L"The base file to compare with.")
        .Input<&CompareSceneGraphReport::m_highlightedFile>("highlightedfile", L"The target file to compare with.")
        .Returns<&CompareSceneGraphReport::m_result>(L"Success or Failure.")
        .Arguments({"basefile", "highlightedfile"});
}

CompareSceneGraphReport::~CompareSceneGraphReport() = default;

void CompareSceneGraphReport::RunImpl()
{
    QtXmlReportFactory factory;
    const ReleaseFreedMemoryOnExit release;
    std::unique_ptr<ZELVizCore::AReport> report1;
    std::unique_ptr<ZELVizCore::AReport> report2;
    try {
        std::wstring message = L"Same Reports";
        std::string ids = "Not Defined";
        // The highlighted file is "Report 2" in the comparison's texts, the base file "Report 1".
        // Files as a view writes them are compared while they are read; any other file, and any
        // fault, is left to the restored documents, which answer and fail in their own words.
        std::optional<bool> same = CompareReportFiles(m_baseFile, m_highlightedFile, message, ids);
        if (!same) {
            report1.reset(factory.Create());
            report1->Restore(m_baseFile);
            report2.reset(factory.Create());
            report2->Restore(m_highlightedFile);
            same = report2->Compare(*report1, message, ids);
        }
        if (*same) {
            m_result = true;
            return;
        }
        throw ReportError(LowBytesOfUtf16(message + L", the two reports don't match at Element IDs: ") + ids +
                          " in Report 2 and Report 1 respectively.");
    } catch (const std::exception& error) {
        // Scripts see only the text; the failure's own type is not kept.
        throw ReportError(error.what());
    } catch (...) {
        throw ReportError("Compare failed with unknown error");
    }
}

KOVA_DEFINE_COMMAND_FACTORIES(CompareSceneGraphReport)

} // namespace Kova::DebugScriptCommands
