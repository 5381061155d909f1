/*
 * Walks the text once, building up the current word and adding it to the list at a blank or at the
 * end. Quotes and backslashes add to the same word and do not end it, which is how touching pieces
 * join. Errors are thrown at once, so a caller gets either all the words or none.
 */
#include "ShellWords.h"

namespace KovaScript {
namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'); }

// The characters a backslash escapes inside double quotes; before any other it stays.
bool EscapableInDoubleQuotes(QChar c)
{
    return c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
           c == QLatin1Char('\n');
}

} // namespace

QStringList SplitShellWords(const QString& text)
{
    QStringList words;
    QString word;
    // A word can be empty ('' or ""), so whether one has begun is kept apart from its text.
    bool inWord = false;
    int index = 0;
    const int size = text.size();
    while (index < size) {
        const QChar c = text.at(index++);
        if (IsBlank(c)) {
            // Several blanks in a row add nothing, since inWord is already false after the first.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('\\')) {
            if (index == size)
                throw std::invalid_argument("a backslash at the end escapes nothing");
            const QChar escaped = text.at(index++);
            // An escaped line feed leaves inWord as it was: between blanks it starts no word, and
            // inside one the two halves join, so a, backslash, line feed, b gives "ab".
            if (escaped != QLatin1Char('\n')) {
                word += escaped;
                inWord = true;
            }
        } else if (c == QLatin1Char('\'')) {
            // The search starts after the opening quote, so for '' it finds end == index and adds
            // an empty piece.
            const int end = text.indexOf(QLatin1Char('\''), index);
            if (end < 0)
                throw std::invalid_argument("unterminated single quote");
            word += text.mid(index, end - index);
            index = end + 1;
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            bool closed = false;
            while (index < size && !closed) {
                const QChar inner = text.at(index++);
                if (inner == QLatin1Char('"')) {
                    closed = true;
                } else if (inner == QLatin1Char('\\') && index < size && EscapableInDoubleQuotes(text.at(index))) {
                    // A backslash before any other character goes to the branch below and is kept,
                    // and that character is read in the next round. One that ends the text goes
                    // there too, and the missing quote is then reported.
                    if (text.at(index) != QLatin1Char('\n'))
                        word += text.at(index);
                    ++index;
                } else {
                    word += inner;
                }
            }
            if (!closed)
                throw std::invalid_argument("unterminated double quote");
            // Set even when nothing was added, so that "" gives an empty word.
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace KovaScript
