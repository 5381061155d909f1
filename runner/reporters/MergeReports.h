#pragma once
// `kova-script merge-reports [--junit FILE] [--html DIR] BLOB...`: joins the results blobs of a
// suite's shards (--blob) into the JUnit file and the HTML report one machine running every shard
// would have written, the scripts in the order they were given, and prints one line of totals
// ("merged 4 reports: 12 passed, 1 failed").
//
//   const int status = MergeReports(options.blobs, options.junitPath, options.htmlFolder);

#include <QString>

#include <vector>

namespace KovaScript {

// ExitPassed when every test passed, ExitFailed otherwise. Throws Fatal naming the file and the
// cause for a blob that cannot be read or is not one, two blobs holding the same script, or a
// report that cannot be written.
int MergeReports(const std::vector<QString>& blobs, const QString& junitPath, const QString& htmlFolder);

} // namespace KovaScript
