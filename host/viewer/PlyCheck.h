#pragma once
// A check of PLY files before Assimp reads them.
//
// Assimp's PLY reader misbehaves on files it should refuse: it loops for ever on a header line
// that lacks its fields, spins for hours or allocates gigabytes on counts the file cannot hold
// (an element count, or a list's count inside the data), and corrupts its heap on an element
// declared twice. So a PLY file is walked once before Assimp sees it: every header line must
// have its shape (known keywords, types and formats, distinct element names), and the data must
// hold every item of every element the header declares, list by list.

#include <string>

namespace KovaViewer {

// Does nothing for a file that does not start with a PLY header (or cannot be read: Assimp
// reports that itself). Throws std::runtime_error with the reason, without the file's name,
// when a PLY file fails the check.
void CheckPlyFile(const std::string& path);

} // namespace KovaViewer
