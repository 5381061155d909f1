/*
 * Sets the type name "QTXML" at construction; each Create call allocates a separate report.
 */
#include "report/QtXmlReportFactory.h"

#include "report/QtXmlReport.h"

namespace Kova::DebugScriptCommands {

QtXmlReportFactory::QtXmlReportFactory()
{
    SetTypeName("QTXML");
}

ZELVizCore::AReport* QtXmlReportFactory::Create()
{
    return new QtXmlReport();
}

} // namespace Kova::DebugScriptCommands
