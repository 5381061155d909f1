#pragma once
// `kova-script accept RESULTS_DIR [-g REGEX]`: a results folder's actuals taken as the baselines
// of this checkout (the current folder), printing "updated: PATH" for each and "updated N
// snapshots". Every result is checked before any is written: one whose script or baseline is not
// in this checkout, or that is not a file of its kind, refuses them all.
//
//   return AcceptResults(options.acceptFolder, options.acceptFilter);

#include <QString>

namespace KovaScript {

// ExitPassed; throws Fatal naming the folder, or the refused results and why, writing nothing.
int AcceptResults(const QString& resultsFolder, const QString& filter);

} // namespace KovaScript
