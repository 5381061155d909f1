// What Qt's own DOM writer saves of a document: the bytes a report's save must equal.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>
#include <QTextStream>

namespace Kova::DebugScriptCommands::Testing {

// The document written through a UTF-8 text stream, indented by one space per level, as a save
// writes it (a document that declares another encoding comes out in that one).
inline QByteArray SavedByQt(const QDomDocument& document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextStream stream(&buffer);
    stream.setCodec("UTF-8");
    document.save(stream, 1);
    stream.flush();
    return bytes;
}

} // namespace Kova::DebugScriptCommands::Testing
