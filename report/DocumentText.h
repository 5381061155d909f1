#pragma once
// A report document's text, written without Qt's text stream.
//
// QDomDocument::toString(1) and save(stream, 1) push every name, value and line end through a
// QTextStream, which costs a million-element report more than a second and, for a save, a copy
// of the whole text in memory first. The writer here walks the same document and writes the same
// characters, in the same order (attributes in the order the document's own writer visits them),
// straight into a wide string or into UTF-8 blocks.
//
// It writes only what it is sure to write exactly as Qt does: a document type with a bare name,
// elements and attributes without namespaces, text inside elements and comments, with no lone
// surrogate anywhere. Any other document (an XML declaration or another processing instruction,
// CDATA, entity references, an internal subset, a lone surrogate, ...) is declined, before
// anything is written, and left to Qt's writer.
//
//   if (const std::optional<DocumentTextSize> size = MeasureDocumentText(document)) {
//       text.reserve(size->units);
//       WriteDocumentText(document, text);
//   } else {
//       text = document.toString(1).toStdWString();
//   }

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QDomDocument;

namespace Kova::DebugScriptCommands {

struct DocumentTextSize {
    std::size_t units = 0;       // wide characters
    std::size_t utf8Bytes = 0;   // bytes of the same text in UTF-8
};

// The size of the text this writer makes of the document, or nothing when it declines the
// document.
std::optional<DocumentTextSize> MeasureDocumentText(const QDomDocument& document);

// Appends the document's text to `text`. Only for a document MeasureDocumentText accepted; on
// any other it answers false, having written part of the text.
bool WriteDocumentText(const QDomDocument& document, std::wstring& text);

// Hands the document's text in UTF-8 to `write`, in blocks of at most blockBytes, and stops at the
// first block it refuses. Answers false when `write` refused a block or the document is not one
// MeasureDocumentText accepts.
bool WriteDocumentUtf8(const QDomDocument& document, std::size_t blockBytes,
                       const std::function<bool(const char* data, std::size_t size)>& write);

} // namespace Kova::DebugScriptCommands
