#pragma once
// Command-line arguments are bytes; a file's name need not be UTF-8. Each argument becomes text
// without loss: a byte that does not begin a well-formed UTF-8 sequence becomes the lone
// surrogate U+DC80 + byte (as Python's "surrogateescape"), and turns back into that byte where
// the text is a path again. So kova-script opens, and hands its workers, exactly the file named.
//
//   const QString path = ArgumentText(argv[1]);          // "good\xff.js" -> "good\uDCFF.js"
//   open(ArgumentBytes(path).constData(), O_RDONLY);     // the same bytes again
//   WriteErrorLine("cannot read '" + ShownArgument(path) + "'");   // good\xff.js

#include <QByteArray>
#include <QString>

namespace KovaScript {

QString ArgumentText(const QByteArray& bytes);
// The bytes of an argument's text: UTF-8, an escaped byte as itself (another lone surrogate as
// its own three-byte form, as paths from scripts are written).
QByteArray ArgumentBytes(const QString& text);
// An argument as a message shows it, on one line: escaped bytes as \xNN, control characters as
// \n, \r, \t or \xNN.
QString ShownArgument(const QString& text);

} // namespace KovaScript
