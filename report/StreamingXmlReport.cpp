/*
 * Turns the building calls into indented XML in m_text, which Flush moves to the atomic writer or
 * to m_bytes once a block has gathered. StartReport comes first: the element, attribute, comment
 * and text calls do nothing while m_open is empty. An element's attributes sit in m_text, indexed
 * by m_pending, until BeforeChild or CloseCurrent has OrderAttributes settle their order and ends
 * the start tag. A failed write or a declined name or text only sets m_failed or m_declined and
 * lets the calls run on; Finish, called last, turns those flags into the outcome.
 */
#include "report/StreamingXmlReport.h"

#include "report/QtXmlReport.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"
#include "report/XmlTextPieces.h"

#include "common/WideText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace Kova::DebugScriptCommands {

namespace {

constexpr QLatin1String kElementId = ReportFormat::AttributeName(ReportFormat::Attribute::ElementId);
// Held as a std::string because SetAttribute takes one; built once here rather than for each
// element.
const std::string kElementIdName(kElementId.data(), static_cast<std::size_t>(kElementId.size()));

// Text reaches the file in writes of about this size.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Distinct names beyond this many are converted on every use rather than remembered.
constexpr std::size_t kRememberedNames = 4096;

// Hands the pieces of XmlTextPieces.h to a string or a block, in UTF-8.
template <typename Out>
struct Utf8Appender {
    Out& out;
    void Units(const char16_t* units, std::size_t count) { XmlText::AppendUtf8(out, units, count); }
    void Ascii(const char* text, std::size_t count) { out.append(text, count); }
};

} // namespace

StreamingXmlReport::StreamingXmlReport(std::wstring path) : m_path(std::move(path)), m_text(kBlockBytes + 4096)
{
    SetTypeName("QTXML");
}

StreamingXmlReport::StreamingXmlReport() : m_inMemory(true), m_text(kBlockBytes + 4096)
{
    SetTypeName("QTXML");
}

StreamingXmlReport::~StreamingXmlReport() = default;

void StreamingXmlReport::StartReport(const std::string& name)
{
    if (m_started)
        throw ReportError("Trying to start report but there is already started");
    // Set before the file is opened, so a failed open still counts as started. The view then runs
    // to its end, and Finish answers NotSaved through m_failed.
    m_started = true;
    try {
        if (!m_inMemory) {
            m_writer = std::make_unique<Kova::AtomicFileWriter>(Kova::WideToUtf8(m_path));
            if (!m_writer->Open()) {
                m_failed = true;
                m_writer.reset();
            }
        }
    } catch (const std::bad_alloc&) {
        m_failed = true;
        m_writer.reset();
    }

    const Name* reportName = NameOf(name);
    if (reportName == nullptr || reportName->text.isEmpty())
        Decline();
    // Copied: the next NameOf may reuse the entry.
    const std::string utf8 = reportName != nullptr ? reportName->utf8 : std::string();
    // Empty only for a declined name; the rest still runs, so that m_open holds a root and later
    // calls nest as usual.
    if (!utf8.empty()) {
        m_text += "<!DOCTYPE ";
        m_text += utf8;
        m_text += ">\n";
    }
    m_text += '<';
    m_text += utf8;
    m_open.push_back(Open{utf8});
    m_tagStart = m_text.size();
    m_tagOpen = true;
    m_previousIsText = false;
    ++m_elementCount;
    // The root gets id 1 and later elements count up in the order they are opened. The cast picks
    // the overload: a 32-bit integer converts equally well to bool, uint64_t and double, so the
    // call would be ambiguous without it.
    SetAttribute(kElementIdName, static_cast<std::uint64_t>(m_elementCount));
}

// Throws before StartReport as well, since m_open is empty then. Closing the root here leaves
// m_open empty, which turns later element, attribute and text calls into no-ops.
void StreamingXmlReport::EndReport()
{
    if (m_open.size() != 1)
        throw ReportError("Trying to end report but there are open elements");
    CloseCurrent();
}

void StreamingXmlReport::OpenElement(const std::string& name)
{
    if (m_open.empty())
        return;
    // The root counts as a level, so m_open holds at most kMaxReportDepth entries. The check
    // stands before anything is changed: a throw leaves text and counters as they were.
    if (m_open.size() >= static_cast<std::size_t>(kMaxReportDepth)) {
        char text[96];
        std::snprintf(text, sizeof text, "Trying to open an element nested deeper than %d levels", kMaxReportDepth);
        throw ReportError(text);
    }
    const Name* elementName = NameOf(name);
    // The DOM makes no element of an empty name, and drops what goes into it.
    if (elementName == nullptr || elementName->text.isEmpty())
        Decline();
    // A declined name is still pushed, as an empty string, so the view's later CloseElement pops
    // this element and not its parent.
    std::string utf8 = elementName != nullptr ? elementName->utf8 : std::string();
    // Must run before the indentation and the '<': it ends the parent's start tag or the previous
    // node's line. The depth is taken before the push, so a child of the root is indented by one
    // space.
    BeforeChild(false);
    if (!m_previousIsText)
        Spaces(m_open.size());
    m_text += '<';
    m_text += utf8;
    m_open.push_back(Open{std::move(utf8)});
    // Attribute offsets count from here. They stay valid because nothing flushes m_text while a
    // start tag is open: Flush is called only after BeforeChild or a close.
    m_tagStart = m_text.size();
    m_tagOpen = true;
    m_previousIsText = false;
    ++m_elementCount;
    SetAttribute(kElementIdName, static_cast<std::uint64_t>(m_elementCount));
}

void StreamingXmlReport::CloseElement()
{
    if (!m_open.empty())
        CloseCurrent();
}

void StreamingXmlReport::SetAttribute(const std::string& name, bool value)
{
    if (value)
        SetAttributeText(name, "true", 4, nullptr);
    else
        SetAttributeText(name, "false", 5, nullptr);
}

void StreamingXmlReport::SetAttribute(const std::string& name, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion fits and its error code needs no
    // check.
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    SetAttributeText(name, text, static_cast<std::size_t>(result.ptr - text), nullptr);
}

void StreamingXmlReport::SetAttribute(const std::string& name, const std::wstring& value)
{
    SetAttributeText(name, nullptr, 0, &value);
}

// printf's "%g" without the locale, as QtXmlReport writes it.
void StreamingXmlReport::SetAttribute(const std::string& name, double value)
{
    // Six significant digits: 1234567.0 becomes 1.23457e+06. The longest finite results, such as
    // -1.23457e-308, take 13 characters.
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    SetAttributeText(name, text, static_cast<std::size_t>(result.ptr - text), nullptr);
}

// Converts the text before touching m_text, so a refused comment leaves neither a half-written
// node nor an ended start tag.
void StreamingXmlReport::AddComment(const std::wstring& text)
{
    if (m_open.empty())
        return;
    if (!ToUnits(text)) {
        Decline();
        return;
    }
    BeforeChild(false);
    if (!m_previousIsText)
        Spaces(m_open.size());
    m_text += "<!--";
    Utf8Appender<TextBlock> sink{m_text};
    XmlText::WriteRaw(sink, m_units.data(), m_units.size());
    // As Qt's writer: a comment ending in '-' does not end in "--->".
    if (!m_units.empty() && m_units.back() == u'-')
        m_text += ' ';
    m_text += "-->";
    // The line end is held back because text that follows must join directly; BeforeChild or
    // CloseCurrent writes it otherwise.
    m_lineEndPending = true;
    m_previousIsText = false;
    Flush(false);
}

// Writes no indentation or line end, since either would become part of the text. An empty text
// still ends the start tag, so the element closes as <A></A> and not as <A/>.
void StreamingXmlReport::AddText(const std::wstring& text)
{
    if (m_open.empty())
        return;
    if (!ToUnits(text)) {
        Decline();
        return;
    }
    BeforeChild(true);
    Utf8Appender<TextBlock> sink{m_text};
    XmlText::WriteEscaped(sink, m_units.data(), m_units.size(), XmlText::Place::Text);
    m_previousIsText = true;
    Flush(false);
}

StreamingXmlReport::Outcome StreamingXmlReport::Finish()
{
    if (m_outcome)
        return *m_outcome;
    if (!m_started)
        return *(m_outcome = Outcome::NotSaved);
    // Closes whatever the view left open, the root included when EndReport was not called.
    while (!m_open.empty())
        CloseCurrent();
    if (m_lineEndPending)
        m_text += '\n';
    m_lineEndPending = false;
    // Failure is tested before declining, so a report that met both answers NotSaved.
    if (m_failed)
        return *(m_outcome = Outcome::NotSaved);
    if (m_declined)
        return *(m_outcome = Outcome::Declined);
    Flush(true);
    // The last Flush can fail and reset m_writer; testing m_failed first keeps Commit from being
    // called through a null pointer.
    const bool saved = !m_failed && (m_inMemory || m_writer->Commit());
    m_writer.reset();
    return *(m_outcome = saved ? Outcome::Saved : Outcome::NotSaved);
}

std::wstring StreamingXmlReport::Text() const
{
    return m_inMemory && m_outcome == Outcome::Saved ? Kova::Utf8ToWide(m_bytes) : std::wstring();
}

std::wstring StreamingXmlReport::ToTextImpl() const
{
    return Text();
}

// Writes nothing and does not call Finish: it only tells whether Finish has already saved this
// report under exactly this path string.
bool StreamingXmlReport::SaveToImpl(const std::wstring& path) const
{
    return !m_inMemory && path == m_path && m_outcome == Outcome::Saved;
}

bool StreamingXmlReport::RestoreImpl(const std::wstring&)
{
    throw ReportError("could not restore report");
}

bool StreamingXmlReport::CompareImpl(const AReport&, std::wstring& message, std::string&) const
{
    message = L"Nothing to compare";
    return false;
}

// Looks in m_recent, then in m_names, and converts the name only when both miss. The result may
// point at m_unremembered, which a later call overwrites, so callers copy what they need beyond
// that.
const StreamingXmlReport::Name* StreamingXmlReport::NameOf(const std::string& name)
{
    const std::size_t size = name.size();
    // A view sets the same few names over and over: most are found here without hashing them.
    const std::size_t slot =
        size == 0 ? 0
                  : (size * 7 + static_cast<unsigned char>(name[0]) * 31 + static_cast<unsigned char>(name[size - 1])) %
                        kRecent;
    // Names of equal length, first and last byte share a slot, so the whole key is compared.
    // "Name" and "Node" both give (28 + 2418 + 101) % 64 = 51 and displace each other, which costs
    // a map lookup but never a wrong answer.
    Recent& recent = m_recent[slot];
    if (recent.key != nullptr && recent.key->size() == size && std::memcmp(recent.key->data(), name.data(), size) == 0)
        return recent.name;

    const auto found = m_names.find(name);
    if (found != m_names.end()) {
        // Empty UTF-8 beside a text that is not empty marks a declined name. A truly empty name
        // has both empty and comes back as an entry, so the element calls test for it themselves.
        const Name* entry = found->second.utf8.empty() && !found->second.text.isEmpty() ? nullptr : &found->second;
        recent = Recent{&found->first, entry};
        return entry;
    }

    Name converted;
    // As the DOM gets it: QtXmlReport converts every name this way.
    converted.text = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(converted.text.utf16());
    const std::size_t count = static_cast<std::size_t>(converted.text.size());
    Utf8Appender<std::string> sink{converted.utf8};
    // A lone surrogate leaves the UTF-8 empty for a name that is not, which marks it declined.
    const bool written = XmlText::WriteRaw(sink, units, count);
    // Names of other bytes may make the same text (broken UTF-8 becomes U+FFFD): the DOM takes
    // them for one name, so they share an id.
    const auto known = m_ids.constFind(converted.text);
    converted.id = known != m_ids.constEnd() ? known.value() : -1;
    // Such a name stays out of m_recent too, whose pointers must outlive the next conversion. It
    // has id -1 unless a remembered name has the same text.
    if (m_names.size() >= kRememberedNames) {
        m_unremembered = std::move(converted);
        return written ? &m_unremembered : nullptr;
    }
    // Entries are never erased and an unordered_map keeps its nodes in place when it rehashes, so
    // m_recent and m_idTexts can hold pointers into them.
    const auto inserted = m_names.emplace(name, std::move(converted)).first;
    Name& entry = inserted->second;
    if (entry.id < 0) {
        // The id is the index of the text in m_idTexts; OrderAttributes relies on that to get from
        // an id back to the name.
        entry.id = static_cast<int>(m_idTexts.size());
        m_ids.insert(entry.text, entry.id);
        m_idTexts.push_back(&entry.text);
    }
    recent = Recent{&inserted->first, written ? &entry : nullptr};
    return recent.name;
}

bool StreamingXmlReport::ToUnits(const std::wstring& text)
{
    m_units.clear();
    for (const wchar_t character : text) {
        const auto codePoint = static_cast<std::uint32_t>(character);
        if ((codePoint >= 0xD800 && codePoint < 0xE000) || codePoint > 0x10FFFF)
            return false;
        if (codePoint < 0x10000) {
            m_units.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Splits the code point into a surrogate pair: U+1F600 gives offset 0xF600, hence
            // 0xD83D and 0xDE00.
            const std::uint32_t offset = codePoint - 0x10000;
            m_units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            m_units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return true;
}

// Does not throw and keeps m_open, so the view's calls go on nesting. Without a writer, Flush just
// discards the text.
void StreamingXmlReport::Decline()
{
    m_declined = true;
    m_writer.reset();
}

// The value comes either as ASCII in text and size, copied without escaping, or as a wide string
// to be escaped; value is null in the first case.
void StreamingXmlReport::SetAttributeText(const std::string& name, const char* text, std::size_t size,
                                          const std::wstring* value)
{
    // Attributes go to the element that is open; one whose start tag is written (it has a child)
    // would be a change to a line already on its way to the file.
    if (m_open.empty())
        return;
    const Name* attributeName = NameOf(name);
    if (attributeName == nullptr) {
        Decline();
        return;
    }
    if (!m_tagOpen) {
        // The DOM would add it to an element whose start tag this writer has written.
        Decline();
        return;
    }
    // Written where the start tag stands; OrderAttributes puts them in the DOM's order.
    const std::size_t offset = m_text.size();
    m_text += ' ';
    m_text += attributeName->utf8;
    m_text += "=\"";
    if (value != nullptr) {
        if (!AppendAttributeValue(*value)) {
            // Takes back the space, name and opening quote already appended, so the start tag
            // holds only whole attributes.
            m_text.resize(offset);
            Decline();
            return;
        }
    } else {
        m_text.append(text, size);
    }
    m_text += '"';
    const std::size_t pieceSize = m_text.size() - offset;
    const int id = attributeName->id;
    // Setting a name again replaces its value and keeps its place.
    for (PendingAttribute& pending : m_pending) {
        // Names without an id all carry -1, so those are told apart by their text.
        if (pending.id == id && (id >= 0 || pending.name == attributeName->text)) {
            // The old piece stays in m_text until OrderAttributes rebuilds the tag. After a="1"
            // b="2" a="3" the pieces start at 0, 6 and 12; a now points to 12, and the bytes at 0
            // are left behind.
            pending.offset = offset - m_tagStart;
            pending.size = pieceSize;
            m_replaced = true;
            return;
        }
    }
    m_pending.push_back(PendingAttribute{id, id >= 0 ? QString() : attributeName->text, offset - m_tagStart, pieceSize});
    m_sequence = id >= 0 ? m_order.Then(m_sequence, id) : AttributeOrder::kUnknown;
}

bool StreamingXmlReport::AppendAttributeValue(const std::wstring& value)
{
    // Room for the worst case is taken once and filled through a raw pointer, then cut to the
    // length used. Nothing else may append to m_text in between, as the block could move.
    const std::size_t start = m_text.size();
    // No character takes more than six bytes: "&quot;".
    char* const begin = m_text.Extend(6 * value.size()) - start;
    char* out = begin + start;
    const wchar_t* text = value.data();
    const std::size_t count = value.size();
    for (std::size_t at = 0; at < count; ++at) {
        const auto character = static_cast<std::uint32_t>(text[at]);
        // Nearly every character of a report: nothing above '>' is replaced.
        if (character > u'>' && character < 0x80) {
            *out++ = static_cast<char>(character);
            continue;
        }
        if (character >= 0x80) {
            if ((character >= 0xD800 && character < 0xE000) || character > 0x10FFFF) {
                m_text.resize(start);
                return false;
            }
            // Lead byte first, then six bits per following byte: U+20AC becomes E2 82 AC. The last
            // byte is common to all three lengths and is written after the branches.
            if (character < 0x800) {
                *out++ = static_cast<char>(0xC0 | (character >> 6));
            } else if (character < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (character >> 12));
                *out++ = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (character >> 18));
                *out++ = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            }
            *out++ = static_cast<char>(0x80 | (character & 0x3F));
            continue;
        }
        // The characters Qt's writer may replace are ASCII, and so are the two before a '>'
        // that it replaces: a character beyond ASCII stands in for none of them.
        const auto before = [&](std::size_t back) {
            return at >= back && static_cast<std::uint32_t>(text[at - back]) < 0x80 ? static_cast<char16_t>(text[at - back])
                                                                                     : u'\0';
        };
        // The window ends at the current character, index 2. Positions before the start of the
        // value count as zero.
        const char16_t units[3] = {before(2), before(1), static_cast<char16_t>(character)};
        const char* replacement = XmlText::Replacement(units, 2, XmlText::Place::Attribute);
        if (replacement == nullptr) {
            *out++ = static_cast<char>(character);
        } else {
            const std::size_t length = std::strlen(replacement);
            std::memcpy(out, replacement, length);
            out += length;
        }
    }
    m_text.resize(static_cast<std::size_t>(out - begin));
    return true;
}

// One pending list serves the whole stack, because a parent's attributes are settled here before
// its first child sets any.
void StreamingXmlReport::OrderAttributes()
{
    const std::vector<int>* order = nullptr;
    if (m_sequence != AttributeOrder::kUnknown) {
        const AttributeOrder::Order* known = m_order.Find(m_sequence);
        if (known == nullptr) {
            for (const PendingAttribute& pending : m_pending)
                m_pendingNames.push_back(*m_idTexts[static_cast<std::size_t>(pending.id)]);
            known = &m_order.Learn(m_sequence, m_pendingNames.data(), m_pendingNames.size());
        }
        // When the order is the one they were set in and no value was replaced, the text already
        // stands right and is not copied.
        if (!known->identity || m_replaced)
            order = &known->positions;
    } else {
        // Reached when a name has no id; others in the same tag may have one, so each name is
        // taken from where it is kept.
        for (const PendingAttribute& pending : m_pending)
            m_pendingNames.push_back(pending.id >= 0 ? *m_idTexts[static_cast<std::size_t>(pending.id)] : pending.name);
        order = &m_order.Of(m_pendingNames.data(), m_pendingNames.size());
    }
    if (order != nullptr) {
        // The pieces are copied out first, since the tag is rewritten over the same bytes. Only
        // pieces listed in m_pending return, which drops replaced values.
        m_reordering.assign(m_text.data() + m_tagStart, m_text.size() - m_tagStart);
        m_text.resize(m_tagStart);
        for (const int position : *order) {
            const PendingAttribute& attribute = m_pending[static_cast<std::size_t>(position)];
            m_text.append(m_reordering.data() + attribute.offset, attribute.size);
        }
    }
    m_pending.clear();
    m_pendingNames.clear();
    m_sequence = AttributeOrder::kEmpty;
    m_replaced = false;
}

// The three endings: an open start tag gets '>', with a line end unless text follows; a pending
// line end is written before an element or comment; before text it is dropped.
void StreamingXmlReport::BeforeChild(bool isText)
{
    if (m_tagOpen) {
        OrderAttributes();
        m_tagOpen = false;
        m_previousIsText = false;
        m_text += isText ? ">" : ">\n";
        return;
    }
    if (m_lineEndPending && !isText)
        m_text += '\n';
    m_lineEndPending = false;
}

void StreamingXmlReport::CloseCurrent()
{
    // A tag still open means no child was added, hence the short form.
    if (m_tagOpen) {
        OrderAttributes();
        m_tagOpen = false;
        m_text += "/>";
    } else {
        // The last child's line ends here: nothing follows it.
        if (m_lineEndPending)
            m_text += '\n';
        // The end tag lines up with its start tag: the element itself is still in m_open, so the
        // root gets no spaces. After text there is no indentation, as it would add to that text.
        if (!m_previousIsText)
            Spaces(m_open.size() - 1);
        m_text += "</";
        m_text += m_open.back().utf8Name;
        m_text += '>';
    }
    m_lineEndPending = true;
    m_previousIsText = false;
    m_open.pop_back();
    Flush(false);
}

void StreamingXmlReport::Flush(bool force)
{
    if (m_text.size() < kBlockBytes && !force)
        return;
    if (m_inMemory) {
        // The text is dropped rather than kept, so a failed or declined report does not go on
        // growing.
        if (m_failed || m_declined) {
            m_text.clear();
            return;
        }
        try {
            m_bytes.append(m_text.data(), m_text.size());
        } catch (const std::bad_alloc&) {
            m_failed = true;
            // Swapping with an empty string gives the memory back, which clear() need not do.
            std::string().swap(m_bytes);
        }
    } else if (m_writer && !m_failed && !m_text.empty() && !m_writer->Write(m_text.data(), m_text.size())) {
        m_failed = true;
        m_writer.reset();
    }
    m_text.clear();
}

void StreamingXmlReport::Spaces(std::size_t count)
{
    m_text.append(count, ' ');
}

} // namespace Kova::DebugScriptCommands
