#pragma once
// A scene-graph report written to its file as the view makes it.
//
// The view's calls arrive in document order, so each element's text can be written as soon as it
// is known: its start tag once its attributes are complete (at its first child, or its close),
// its end tag at its close. No document is built; what is held is the path from the root, the
// attributes of the element still open for them, and a block of text on its way to the file, so
// memory is bounded by the depth. The bytes are exactly those QtXmlReport::SaveTo writes of the
// same calls (document type, indentation, empty-element tags, escaping, comments, text, and the
// attributes in the order Qt's DOM writes them, see AttributeOrder.h), through the atomic writer:
// no file is left behind when the view fails or the file cannot be written.
//
//   StreamingXmlReport report(path);
//   view->FillReport(&report);
//   switch (report.Finish()) { ... }
//
// The building operations check and throw exactly as QtXmlReport's do (the start and end checks,
// kMaxReportDepth). What this writer would not write exactly as the DOM's save does (a lone
// surrogate, a character beyond U+10FFFF: see DocumentText.h; an element with an empty name,
// which the DOM does not make; an attribute set after the element's first child, whose start
// tag is on its way to the file by then) makes Finish answer Declined, and
// the caller saves through a QtXmlReport instead.
//
// It is a report for writing only: ToText answers an empty text, Restore and Compare refuse.

#include "report/AttributeOrder.h"
#include "report/TextBlock.h"

#include "ZELVizCore/AReport.h"

#include "common/AtomicFile.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kova::DebugScriptCommands {

class StreamingXmlReport : public ZELVizCore::AReport {
public:
    explicit StreamingXmlReport(std::wstring path);
    // A report made in memory: once Finish answers Saved, Text (and ToText) give the text the
    // document's ToText gives of the same calls, which is the saved file's text.
    StreamingXmlReport();
    ~StreamingXmlReport() override;

    void StartReport(const std::string& name) override;
    void EndReport() override;
    void OpenElement(const std::string& name) override;
    void CloseElement() override;
    void SetAttribute(const std::string& name, bool value) override;
    void SetAttribute(const std::string& name, std::uint64_t value) override;
    void SetAttribute(const std::string& name, const std::wstring& value) override;
    void SetAttribute(const std::string& name, double value) override;
    void AddComment(const std::wstring& text) override;
    void AddText(const std::wstring& text) override;

    enum class Outcome {
        Saved,     // the file holds the report
        NotSaved,  // nothing was reported, or the file could not be written; no file is left
        Declined,  // the report holds what this writer does not write; no file is left
    };
    // Writes what is still open and puts the file in place. Called once the view is done; a
    // second call answers the same.
    Outcome Finish();
    // The report's text, made in memory; empty unless Finish answered Saved.
    std::wstring Text() const;

private:
    std::wstring ToTextImpl() const override;
    // Finishes the report when `path` is the one it was made for; false for any other.
    bool SaveToImpl(const std::wstring& path) const override;
    bool RestoreImpl(const std::wstring& path) override;
    bool CompareImpl(const AReport& other, std::wstring& message, std::string& ids) const override;

    struct Name {
        QString text;
        std::string utf8;
        int id = -1;  // one per distinct text among the remembered names; -1 for none
    };
    struct Open {
        std::string utf8Name;
    };
    struct PendingAttribute {
        int id;
        QString name;        // only for a name without an id
        std::size_t offset;  // of ` name="value"` from m_tagStart in m_text
        std::size_t size;
    };
    // The last names looked up, by a cheap hash of their bytes, ahead of the map.
    struct Recent {
        const std::string* key = nullptr;
        const Name* name = nullptr;
    };
    static constexpr std::size_t kRecent = 64;

    // The name as the DOM holds it (QString::fromUtf8) and its UTF-8; null when it holds a lone
    // surrogate.
    const Name* NameOf(const std::string& name);
    // The UTF-16 units QString::fromStdWString makes of the text, or false for a text that
    // conversion would not keep as it is (a surrogate code point, a value beyond U+10FFFF).
    bool ToUnits(const std::wstring& text);
    // Appends the value with the replacements Qt's writer makes in an attribute, in UTF-8; false
    // (and part of it appended) for a value ToUnits would refuse.
    bool AppendAttributeValue(const std::wstring& value);
    void Decline();
    void SetAttributeText(const std::string& name, const char* text, std::size_t size, const std::wstring* value);
    // Puts the current element's attributes, written where they were set, in the DOM's order.
    void OrderAttributes();
    // Ends the start tag of the current element, if it is still open for attributes; then the
    // line of the node before, as the next node's kind decides.
    void BeforeChild(bool isText);
    void CloseCurrent();
    void Flush(bool force);
    void Spaces(std::size_t count);

    std::wstring m_path;
    std::unique_ptr<Kova::AtomicFileWriter> m_writer;
    bool m_inMemory = false;
    std::string m_bytes;            // the text made in memory, in UTF-8
    std::optional<Outcome> m_outcome;
    bool m_started = false;
    bool m_declined = false;
    bool m_failed = false;

    std::vector<Open> m_open;
    std::int32_t m_elementCount = 0;
    bool m_tagOpen = false;         // the current element's start tag still takes attributes
    bool m_lineEndPending = false;  // the last node's line end waits on whether text follows
    bool m_previousIsText = false;

    std::vector<PendingAttribute> m_pending;
    std::size_t m_tagStart = 0;     // where the current element's first attribute goes in m_text
    int m_sequence = AttributeOrder::kEmpty;
    bool m_replaced = false;        // a value was set again: its text is not where it was first
    std::vector<QString> m_pendingNames;
    std::string m_reordering;
    AttributeOrder m_order;

    std::unordered_map<std::string, Name> m_names;
    std::vector<const QString*> m_idTexts;  // by id
    QHash<QString, int> m_ids;
    Recent m_recent[kRecent];
    Name m_unremembered;
    std::u16string m_units;
    TextBlock m_text;  // on its way to the file (or to m_bytes)
};

} // namespace Kova::DebugScriptCommands
