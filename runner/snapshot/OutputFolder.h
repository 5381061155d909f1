#pragma once
// The results folder (--output) holds the results of one run only: at its start a run removes
// what earlier runs wrote there, so that a kept folder (a CI artifact) never shows a stale
// failure. Only a folder kova-script made is cleared: it carries a marker file, written with the
// first result. A folder without the marker that is not empty belongs to someone else and is
// refused; an empty one is taken over.
//
//   ClearOutputFolder("kova-results");    // before the first script
//   MarkOutputFolder("kova-results");     // before the first result is written
//   WriteSnapshotFiles(outcome);

#include <string>
#include <vector>

namespace Kova::Snapshot {

// The marker's name inside the folder (".kova-results") and its one line.
extern const char* const kOutputFolderMarker;
extern const char* const kOutputFolderMarkerText;

// Removes everything below a folder that carries the marker, except the marker and the files
// this run writes there at its end (ownFiles, relative to the folder: a JUnit file, a reporter's
// file, the HTML report's folder), which it replaces. Entries are removed as they are: a symbolic
// link is unlinked, never followed, and names are bytes (not necessarily UTF-8). A missing
// folder, or one that holds nothing but the run's own files, is left as it is. Throws
// std::runtime_error naming the folder when it is not a folder, holds other files but no marker
// (nothing is removed), or an entry cannot be removed.
void ClearOutputFolder(const std::string& folder, const std::vector<std::string>& ownFiles = {});

// For runs that share one folder (each CTest test is a run of its own): removes only the
// results folders of the run's scripts (relative to the folder: "tests/part.js"), keeping what
// other runs wrote. A folder without the marker is treated as ClearOutputFolder treats it.
void ClearScriptResults(const std::string& folder, const std::vector<std::string>& scriptFolders);

// Creates the folder and its marker when they are missing; throws std::runtime_error naming the
// path that could not be made.
void MarkOutputFolder(const std::string& folder);

} // namespace Kova::Snapshot
