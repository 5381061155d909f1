#pragma once
// Splits a text into arguments as a POSIX shell splits a command's words, without any expansion:
// blanks (spaces, tabs, line feeds) separate words; a backslash keeps the next character as it
// is (a backslash before a line feed removes both); single quotes keep everything up to the next
// single quote; double quotes keep everything up to the next unescaped double quote, a backslash
// in them escaping only '$', '`', '"', '\' and a line feed. Quotes join with what touches them
// ("a'b c'd" is one word), and '' is an empty word. '$', '*', '~', '#' and the like are kept as
// they are.
//
//   SplitShellWords("-u --grep 'part › front'")   // {"-u", "--grep", "part › front"}

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace KovaScript {

// Throws std::invalid_argument for a quote that is not closed ("unterminated single quote") or
// a backslash that ends the text ("a backslash at the end escapes nothing").
QStringList SplitShellWords(const QString& text);

} // namespace KovaScript
