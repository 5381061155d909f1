#pragma once
// Makes scene-graph reports of the XML kind ("QTXML"). The caller owns what Create returns:
//
//   QtXmlReportFactory factory;
//   std::unique_ptr<ZELVizCore::AReport> report(factory.Create());

#include "ZELVizCore/AReport.h"

namespace Kova::DebugScriptCommands {

class QtXmlReportFactory : public ZELVizCore::AReportFactory {
public:
    QtXmlReportFactory();

    ZELVizCore::AReport* Create() override;
};

} // namespace Kova::DebugScriptCommands
