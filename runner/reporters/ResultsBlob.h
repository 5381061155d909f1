#pragma once
// One run's or shard's results as a single self-contained JSON file (--blob), which
// `kova-script merge-reports` joins with the others of a sharded suite into one JUnit file and
// one HTML report. Each script carries its index in the whole suite, so that shards merge back
// into the order the scripts were given, and the image files of its snapshot attachments travel
// inside it as base64, so that the blob alone suffices (its format: README.md, "Merging shards").
//
//   BlobDocument blob;
//   blob.shardIndex = 2; blob.shardCount = 4;
//   blob.scripts.push_back({5, result, "printed text\n", attachments, {}});
//   const QByteArray bytes = BlobToJson(blob);
//   const BlobDocument back = BlobFromJson(bytes);   // throws std::runtime_error naming the cause

#include "RunEvents.h"
#include "TestResults.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace KovaScript {

// The bytes of an attachment's image files, by the path the attachment names.
using EmbeddedFiles = std::map<std::string, QByteArray>;

struct BlobScript {
    int index = 0;                          // among all the scripts given, from 0
    ScriptResult result;
    std::string output;                     // what the script printed to standard output
    std::vector<TestAttachment> attachments;
    EmbeddedFiles files;
};

struct BlobDocument {
    int shardIndex = 1;
    int shardCount = 1;
    double seconds = 0;
    std::vector<BlobScript> scripts;
};

// The value of "format" in every blob; a file without it is not one.
inline constexpr const char* BlobFormatName = "kova-script-results";

QByteArray BlobToJson(const BlobDocument& blob);
// Throws std::runtime_error naming the cause when the bytes are not a blob of this version.
BlobDocument BlobFromJson(const QByteArray& bytes);

// The index among all the scripts given of the script-th script of shard K of N.
inline int GlobalScriptIndex(int script, int shardIndex, int shardCount)
{
    return (shardIndex - 1) + script * shardCount;
}

} // namespace KovaScript
