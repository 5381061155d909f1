/*
 * Gathers input lines until they form a piece the engine can run. Next adds a line and asks
 * Complete, which scans the whole piece again from its start, so no scanner state is carried from
 * line to line. Scanner follows tokens and not grammar: it keeps a stack of what is open and a
 * flag telling whether a slash would begin a regular expression. Only when the scan finds
 * everything closed is the caller's callback asked whether the statement goes on.
 */
#include "InteractiveInput.h"

#include "Output.h"

#include <QStringList>

#include <string>
#include <vector>

namespace KovaScript {
namespace {

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

// After these words an expression starts, so a slash opens a regular expression.
bool EndsBeforeExpression(const QString& word)
{
    static const QStringList words = {"return", "typeof", "instanceof", "in",    "of",   "new",  "delete",
                                      "void",   "throw",  "case",       "do",    "else", "yield", "await"};
    return words.contains(word);
}

// Good for one pass over a text it holds by reference, so the text must outlive it.
class Scanner {
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    TextEnd Scan()
    {
        while (m_index < m_text.size()) {
            // Inside a template's text, quotes and brackets are plain characters, so the top of
            // the stack picks the step. Each step that returns true has moved m_index forward,
            // which is what ends the loop.
            const bool ok = InTemplateText() ? TemplateStep() : CodeStep();
            if (!ok)
                return TextEnd::Broken;
        }
        return m_open.empty() ? TextEnd::Closed : TextEnd::Open;
    }

private:
    // Past the end this gives a null character, so looking one character ahead needs no length
    // check.
    QChar At(int index) const { return index < m_text.size() ? m_text[index] : QChar(); }
    bool InTemplateText() const { return !m_open.empty() && m_open.back() == '`'; }

    bool CodeStep()
    {
        const QChar c = m_text[m_index];
        if (c.isSpace()) {
            ++m_index;
            return true;
        }
        // Comments are tested before regular expressions, or "//" at the start of an expression
        // would be taken for one.
        if (c == '/' && At(m_index + 1) == '/') {
            while (m_index < m_text.size() && m_text[m_index] != '\n')
                ++m_index;
            return true;
        }
        if (c == '/' && At(m_index + 1) == '*') {
            const int end = m_text.indexOf(QLatin1String("*/"), m_index + 2);
            if (end < 0) {
                // Nothing pops this entry. With the index at the end, Scan finds the stack not
                // empty and answers Open.
                m_open.push_back('*');          // stays open to the end of the text
                m_index = m_text.size();
                return true;
            }
            m_index = end + 2;
            return true;
        }
        if (c == '/' && m_expressionStarts)
            return Regex();
        if (c == '\'' || c == '"')
            return String(c);
        if (c == '`') {
            m_open.push_back('`');
            ++m_index;
            return true;
        }
        if (IsWordCharacter(c)) {
            const int start = m_index;
            while (m_index < m_text.size() && IsWordCharacter(m_text[m_index]))
                ++m_index;
            // Digits are word characters too, so after a name or a number a slash divides, as in
            // "a / 2", while in "return /2/" it opens a regular expression.
            m_expressionStarts = EndsBeforeExpression(m_text.mid(start, m_index - start));
            return true;
        }
        ++m_index;
        if (c == '(' || c == '[' || c == '{') {
            m_open.push_back(c.toLatin1());
            m_expressionStarts = true;
            return true;
        }
        if (c == ')' || c == ']' || c == '}') {
            const char opening = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (m_open.empty())
                return false;
            // A template's substitution closes back into the template's text.
            if (c == '}' && m_open.back() == '$') {
                // Popping the '$' leaves the template's '`' on top, so Scan goes back to
                // TemplateStep. In "${ {a: 1} }" the first '}' meets a '{' and does not get here.
                m_open.pop_back();
                return true;
            }
            if (m_open.back() != opening)
                return false;
            m_open.pop_back();
            // A closed bracket is taken as a value, so the slash in "(a + b) / 2" divides.
            m_expressionStarts = false;
            return true;
        }
        m_expressionStarts = true;
        return true;
    }

    bool TemplateStep()
    {
        const QChar c = m_text[m_index];
        if (c == '\\') {
            // Passes over the escaped character, so that an escaped backtick does not end the
            // template. After a final backslash the index is one past the end, which the loop's
            // test allows for.
            m_index += 2;
            return true;
        }
        if (c == '`') {
            m_open.pop_back();
            ++m_index;
            m_expressionStarts = false;
            return true;
        }
        if (c == '$' && At(m_index + 1) == '{') {
            m_open.push_back('$');
            m_index += 2;
            m_expressionStarts = true;
            return true;
        }
        ++m_index;
        return true;
    }

    // A quoted string ends on its line unless a backslash continues it; one continued past the
    // end of the text is still open.
    bool String(QChar quote)
    {
        ++m_index;
        while (m_index < m_text.size()) {
            const QChar c = m_text[m_index];
            if (c == '\\') {
                if (m_index + 1 >= m_text.size()) {
                    // One mark serves both kinds of quote, since the next line brings a new scan
                    // from the start of the piece. There the backslash and the line feed are
                    // skipped together.
                    m_open.push_back('\'');
                    m_index = m_text.size();
                    return true;
                }
                m_index += 2;
                continue;
            }
            if (c == '\n')
                return false;
            ++m_index;
            if (c == quote) {
                m_expressionStarts = false;
                return true;
            }
        }
        // The text ended before the quote closed. A further line would only put a line feed into
        // the string, so this is Broken and not Open.
        return false;
    }

    bool Regex()
    {
        ++m_index;
        // A slash within a class does not end the expression: "/[/]/" is read as a whole.
        bool inClass = false;
        while (m_index < m_text.size()) {
            const QChar c = m_text[m_index];
            if (c == '\n')
                return false;
            ++m_index;
            if (c == '\\')
                ++m_index;
            else if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '/' && !inClass) {
                // Flags are left to CodeStep, which reads the g of "/a/g" as a word.
                m_expressionStarts = false;
                return true;
            }
        }
        return false;
    }

    const QString& m_text;
    int m_index = 0;
    // What is open, innermost last: ( [ { as themselves, ` a template's text, $ a template's
    // substitution, * a block comment, ' a continued string.
    std::vector<char> m_open;
    // True at first, because a text may begin with a regular expression.
    bool m_expressionStarts = true;
};

} // namespace

TextEnd ScanTextEnd(const QString& text)
{
    return Scanner(text).Scan();
}

InteractiveInput::InteractiveInput(std::istream& in, bool prompt, NeedsMoreLines needsMoreLines)
    : m_in(in), m_prompt(prompt), m_needsMoreLines(std::move(needsMoreLines))
{
}

bool InteractiveInput::Next(Piece& piece)
{
    piece = Piece();
    bool started = false;
    std::string line;
    while (true) {
        if (m_prompt)
            WriteOut(std::string(started ? "... " : "> "));
        // At the end of the input, lines already gathered go out as a last piece; the call after
        // that finds nothing and returns false.
        if (!std::getline(m_in, line))
            return started;
        // Counts over the whole session, not the piece: after a first piece of three lines the
        // next has firstLine 4.
        ++m_lineNumber;
        const QString text = QString::fromStdString(line);
        if (started) {
            // Puts back the line feed that getline removed. Without it a "//" comment would
            // swallow the next line.
            piece.code += '\n' + text;
        } else {
            piece.code = text;
            piece.firstLine = m_lineNumber;
            started = true;
        }
        piece.lastLine = m_lineNumber;
        if (Complete(piece.code))
            return true;
    }
}

void InteractiveInput::Finish()
{
    // Moves the cursor off the line of the last prompt, which got no input to end it.
    if (m_prompt)
        WriteOut(std::string("\n"));
}

bool InteractiveInput::Complete(const QString& code) const
{
    switch (ScanTextEnd(code)) {
    case TextEnd::Open:
        return false;
    case TextEnd::Broken:
        // Passed on as complete so that the engine can report the error; waiting would prompt for
        // lines that cannot mend it.
        return true;
    case TextEnd::Closed:
        return !m_needsMoreLines(code);
    }
    return true;
}

} // namespace KovaScript
