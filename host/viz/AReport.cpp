/*
 * Forwards the public report operations to the Impl methods and records in m_defined whether the
 * last Restore succeeded.
 */
#include "ZELVizCore/AReport.h"

namespace ZELVizCore {

AReport::AReport() = default;
AReport::~AReport() = default;

std::wstring AReport::ToText() const
{
    return ToTextImpl();
}

bool AReport::SaveTo(const std::wstring& path) const
{
    return SaveToImpl(path);
}

bool AReport::Restore(const std::wstring& path)
{
    // Cleared first, so that a RestoreImpl that throws leaves the report undefined.
    m_defined = false;
    m_defined = RestoreImpl(path);
    return m_defined;
}

bool AReport::Compare(const AReport& other, std::wstring& message, std::string& ids) const
{
    return CompareImpl(other, message, ids);
}

AReportFactory::AReportFactory() = default;
AReportFactory::~AReportFactory() = default;

} // namespace ZELVizCore
