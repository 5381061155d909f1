// The depth scan that runs before a report file is parsed: its quick pass over the bytes and
// the streaming reader must agree on every kind of markup.

#include "report/DepthLimitedParse.h"
#include "report/QtXmlReport.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

using Kova::DebugScriptCommands::kMaxReportDepth;
using Kova::DebugScriptCommands::NestsDeeperThan;

// levels nested elements, each opened with the given start tag and closed with </a>, around inner.
QByteArray Nested(int levels, const QByteArray& startTag, const QByteArray& inner = QByteArray())
{
    QByteArray text = "<!DOCTYPE scene>\n";
    for (int i = 0; i < levels; ++i)
        text += startTag;
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "\n";
}

bool Deeper(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return NestsDeeperThan(buffer, kMaxReportDepth);
}

TEST(DepthScanTest, AgreesWithTheLimitWhateverTheMarkup)
{
    const int limit = kMaxReportDepth;
    const struct {
        const char* name;
        QByteArray text;
        bool deeper;
    } rows[] = {
        {"plain, at the limit", Nested(limit, "<a>"), false},
        {"plain, one past", Nested(limit + 1, "<a>"), true},
        {"an empty element at the limit", Nested(limit - 1, "<a>", "<b/>"), false},
        {"an empty element one past", Nested(limit, "<a>", "<b/>"), true},
        {"quoted > and / in attributes", Nested(limit, "<a x=\"/>\" y='>'>"), false},
        {"quoted > and /, one past", Nested(limit + 1, "<a x=\"/>\" y='>'>"), true},
        {"markup inside a comment, CDATA and a PI does not count",
         Nested(limit, "<a>", "<!-- <b><b><b> --><![CDATA[<b><b>]]><?pi <b> ?>"), false},
        {"a DOCTYPE with an internal subset",
         "<!DOCTYPE scene [ <!ENTITY e \"<b>\"> <!ELEMENT a ANY> ]>\n" + Nested(limit, "<a>").mid(17), false},
        {"UTF-16, one past", QByteArray("\xFF\xFE") +
                                 QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(Nested(limit + 1, "<a>")).utf16()),
                                            Nested(limit + 1, "<a>").size() * 2),
         true},
        {"UTF-16, at the limit", QByteArray("\xFF\xFE") +
                                     QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(Nested(limit, "<a>")).utf16()),
                                                Nested(limit, "<a>").size() * 2),
         false},
        // Malformed before the limit: the scan stops there and leaves the file to the parser.
        {"an end tag too many, then deep", "<r></r></x>" + Nested(limit + 5, "<a>").mid(17), false},
        {"a stray < in text, then deep", "<r>1 < 2</r>" + Nested(limit + 5, "<a>").mid(17), false},
        {"cut short while shallow", Nested(10, "<a>").left(40), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Deeper(row.text), row.deeper) << row.name;
}

} // namespace
