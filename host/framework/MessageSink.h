#pragma once
// The one place that knows where CommandBase::PrintMessage sends its text (see SetMessageSink
// in CommandRuntime.h).

#include <string>

namespace ZELCommandsInfraDetail {

__attribute__((visibility("hidden"))) void DeliverMessage(const std::wstring& text);

} // namespace ZELCommandsInfraDetail
