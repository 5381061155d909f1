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
//
// Size is bounded the same way. The parser limits how far one entity may expand, but not how
// often it is referenced: a 64 KB file whose entity of 4,000 characters is referenced 20,000
// times makes a document of 80 million characters. EntitiesExpandBeyond settles the usual bomb
// from the bytes before any parser runs; both readers also count the characters that reach the
// document (names, attribute values, text) and stop at a budget, which Restore sets to
// ExpansionBound of the file's size (without one, they count without limit).
//
//   const qint64 budget = ExpansionBound(bytes.size());
//   if (EntitiesExpandBeyond(bytes, budget)) refuse;
//   ... NestsDeeperThan(buffer, kMaxReportDepth, budget), ParseNestingAtMost(..., budget)

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <limits>

class QDomDocument;
class QIODevice;
class QXmlDefaultHandler;

namespace Kova::DebugScriptCommands {

// Reads the device to its end or to the first fault and answers true when some element lies
// deeper than maxDepth (the outermost element is at depth 1). Malformed XML met before that
// ends the scan with false, so that the DOM parser reports the fault in its own words.
// The scan also ends with false once it has met more than maxCharacters characters, leaving the
// DOM parse to refuse the file.
bool NestsDeeperThan(QIODevice& device, int maxDepth,
                     qint64 maxCharacters = std::numeric_limits<qint64>::max());
// The same for bytes already in memory, without a copy of them.
bool NestsDeeperThan(const QByteArray& bytes, int maxDepth,
                     qint64 maxCharacters = std::numeric_limits<qint64>::max());

// Whether the general entities a file declares in its document type, counted at each reference
// outside the declarations, add more than maxCharacters characters to the file's own size. A
// cheap look at the bytes before any parser runs: the parsers expand a whole attribute value or
// run of text before anyone can count it, which for one attribute holding many references is
// already thousands of times the file. Files in an encoding that is not ASCII-compatible are left
// to the counting readers.
bool EntitiesExpandBeyond(const QByteArray& bytes, qint64 maxCharacters);

// The most characters a document restored from a file of this many bytes may hold: far more than
// a file without entity declarations can produce, far less than an entity bomb.
constexpr qint64 ExpansionBound(qint64 fileBytes)
{
    return 16 * fileBytes + 1048576;
}

struct ParseOutcome {
    enum class Status { Parsed, Malformed, TooDeep, TooLarge };

    Status status = Status::Parsed;
    // The parser's message and position when the status is Malformed.
    QString message;
    int line = 0;
    int column = 0;
};

// Parses the rest of the device into the document exactly as QDomDocument::setContent(device,
// &message, &line, &column) does, except that an element deeper than maxDepth ends the parse
// with TooDeep, and content of more than maxCharacters characters with TooLarge. Like setContent,
// it replaces what the document held and, on failure, leaves the part parsed so far.
ParseOutcome ParseNestingAtMost(QIODevice& device, QDomDocument& document, int maxDepth,
                                qint64 maxCharacters = std::numeric_limits<qint64>::max());

// The same parse, with the same reader, settings and guards, into a handler of the caller's own
// in place of a DOM document: the handler is given every event the DOM's own handler is given
// (content, errors, lexical, declarations and document type), so a handler that answers them as
// the DOM's does stops the parse where it stops, with the same message and position.
ParseOutcome ParseNestingAtMost(QIODevice& device, QXmlDefaultHandler& handler, int maxDepth,
                                qint64 maxCharacters = std::numeric_limits<qint64>::max());

} // namespace Kova::DebugScriptCommands
