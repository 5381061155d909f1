#pragma once
// Reading a report file into a DOM document without letting its nesting run the stack out.
//
// Qt's DOM recurses once per level of element nesting when it parses, serialises and destroys a
// document, so a hostile or broken file only a few kilobytes long can crash the host. A file is
// therefore measured before it is parsed (a streaming scan that builds nothing), and the DOM
// parse itself refuses any element deeper than the limit as it arrives. The second guard is not
// redundant: the DOM's parser accepts files that the streaming reader rejects (duplicate
// attributes, undeclared entities, unbalanced markup inside an entity), so the scan stops early
// on those, and an entity holding "<a>" and referenced N times nests N levels in a file of
// 3N bytes.
//
//   QFile file(path); file.open(QIODevice::ReadOnly);
//   if (NestsDeeperThan(file, kMaxReportDepth)) refuse;
//   file.seek(0);
//   const ParseOutcome outcome = ParseNestingAtMost(file, document, kMaxReportDepth);

#include <QString>

class QDomDocument;
class QIODevice;

namespace Kova::DebugScriptCommands {

// Reads the device to its end or to the first fault and answers true when some element lies
// deeper than maxDepth (the outermost element is at depth 1). Malformed XML met before that
// ends the scan with false, so that the DOM parser reports the fault in its own words.
bool NestsDeeperThan(QIODevice& device, int maxDepth);

struct ParseOutcome {
    enum class Status { Parsed, Malformed, TooDeep };

    Status status = Status::Parsed;
    // The parser's message and position when the status is Malformed.
    QString message;
    int line = 0;
    int column = 0;
};

// Parses the rest of the device into the document exactly as QDomDocument::setContent(device,
// &message, &line, &column) does, except that an element deeper than maxDepth ends the parse
// with TooDeep. Like setContent, it replaces what the document held and, on failure, leaves the
// part parsed so far.
ParseOutcome ParseNestingAtMost(QIODevice& device, QDomDocument& document, int maxDepth);

} // namespace Kova::DebugScriptCommands
