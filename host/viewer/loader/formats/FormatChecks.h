// The checks of each format, one file each (PlyCheck.cpp, ...), behind the table of
// SceneFileChecks.cpp. Each throws std::runtime_error with its refusal, without the file's name,
// and passes over whatever it cannot decide: the loader's limits are there for the rest.
#pragma once

#include "ByteSource.h"

namespace KovaViewer {

void CheckPly(const ByteSource& file);
void CheckOff(const ByteSource& file);
void CheckStl(const ByteSource& file);

} // namespace KovaViewer
