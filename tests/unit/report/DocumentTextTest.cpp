// The report's own text writer: for every document it takes, the characters of Qt's toString(1)
// and the bytes of Qt's UTF-8 save, in blocks of any size; every other document declined before
// anything is written.

#include "ReportTestSupport.h"

#include "report/DocumentText.h"
#include "tests/support/QtSavedBytes.h"

#include <QDir>
#include <QDomDocument>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::DocumentTextSize;
using Kova::DebugScriptCommands::Testing::SavedByQt;
using Kova::DebugScriptCommands::MeasureDocumentText;
using Kova::DebugScriptCommands::WriteDocumentText;
using Kova::DebugScriptCommands::WriteDocumentUtf8;

namespace {

// Takes one document through three routes and compares each with Qt: the measured sizes, the wide
// text, and the UTF-8 bytes handed out in blocks. The tests below build or parse documents and
// pass those that should be accepted through here. An ASSERT that fails leaves only this helper,
// so a caller's loop still goes on to its next row.
void ExpectWrittenAsQtWrites(const QDomDocument& document)
{
    const std::optional<DocumentTextSize> size = MeasureDocumentText(document);
    ASSERT_TRUE(size) << "declined:\n" << document.toString(1).toStdString();

    std::wstring text;
    ASSERT_TRUE(WriteDocumentText(document, text));
    EXPECT_EQ(text, document.toString(1).toStdWString());
    // The units count elements of the wide string. Where wchar_t has 32 bits, toStdWString turns a
    // surrogate pair into one element, so the emoji in kPair counts once here although a QString
    // holds it as two units.
    EXPECT_EQ(size->units, text.size());

    const QByteArray expected = SavedByQt(document);
    EXPECT_EQ(size->utf8Bytes, static_cast<std::size_t>(expected.size()));
    // The first size forces many small blocks, and the second leaves room for a document of this
    // kind in few calls. Only the limit on each block and the joined bytes are checked, so a block
    // may end anywhere, even inside a multi-byte character.
    for (const std::size_t blockBytes : {std::size_t{64}, std::size_t{1} << 20}) {
        QByteArray bytes;
        int blocks = 0;
        // Returning true asks the writer to go on; the last test in this file returns false to
        // stop it.
        const bool written = WriteDocumentUtf8(document, blockBytes, [&](const char* data, std::size_t count) {
            EXPECT_LE(count, blockBytes);
            bytes.append(data, static_cast<int>(count));
            ++blocks;
            return true;
        });
        EXPECT_TRUE(written);
        EXPECT_EQ(bytes, expected) << "in blocks of " << blockBytes;
    }
}

// Must stay above kAwkward, which uses it: namespace-scope objects in one source file are
// initialised in the order of their definitions.
const QString kPair = QString::fromUtf8("\xF0\x9F\x98\x80");   // U+1F600, two UTF-16 units

// Every character Qt's writer replaces somewhere, and a few it passes through untouched.
const QString kAwkward = QString::fromUtf8("<a href=\"x\">&amp; 'q' ]]> ]> ]]]> ]x]> \r\n\t \xC3\xA9\xE7\xBB\xBF") +
                         QChar(0) + QChar(1) + QChar(0xFFFE) + QChar(0xFFFF) + kPair + QStringLiteral("-");

// One table row, used both for documents that must be accepted and for those that must be
// declined. The name labels a failure through SCOPED_TRACE, and build fills a document that so far
// has only its type name.
struct Built {
    const char* name;
    std::function<void(QDomDocument&)> build;
};

TEST(DocumentText, BuiltDocumentsAreWrittenAsQtWritesThem)
{
    const Built cases[] = {
        {"nothing at all", [](QDomDocument&) {}},
        {"a view's report",
         [](QDomDocument& document) {
             QDomElement scene = document.createElement("scene");
             document.appendChild(scene);
             scene.setAttribute("ElementID", 1);
             for (int body = 0; body < 3; ++body) {
                 QDomElement element = document.createElement("body");
                 element.setAttribute("ElementID", 2 + body);
                 element.setAttribute("Name", QString("body %1").arg(body));
                 element.setAttribute("Type", "solid");
                 element.setAttribute("Color", "#ff0000");
                 element.appendChild(document.createElement("face"));
                 scene.appendChild(element);
             }
             scene.appendChild(document.createElement("empty"));
         }},
        {"twenty attributes, in the writer's own order",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("root");
             // The factor scatters the names so that they are not inserted in numeric order: a0,
             // a41, a82, a22 and so on. As 101 is prime and does not divide 7919, indices below
             // 101 never give the same name, and no setAttribute call replaces an earlier
             // attribute.
             for (int index = 0; index < 20; ++index)
                 root.setAttribute(QString("a%1").arg(index * 7919 % 101), index);
             document.appendChild(root);
         }},
        {"awkward characters in values, text and comments",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("root");
             document.appendChild(root);
             root.setAttribute("value", kAwkward);
             root.appendChild(document.createTextNode(kAwkward));
             QDomElement inner = document.createElement("inner");
             inner.appendChild(document.createComment(kAwkward));
             // The end of a comment's value meets the closing mark, where a trailing hyphen would
             // otherwise give three in a row. kAwkward covers one trailing hyphen, this row two,
             // and the next an empty value.
             inner.appendChild(document.createComment("ends in two --"));
             inner.appendChild(document.createComment(""));
             root.appendChild(inner);
         }},
        {"names beyond ASCII",
         [](QDomDocument& document) {
             // Makes the two measured sizes differ: this name takes 1 + 2 + 4 = 7 bytes in UTF-8,
             // but fewer units in the wide text. A writer that mixed up the two counts would fail
             // here.
             QDomElement root = document.createElement(QString::fromUtf8("r\xC3\xA9") + kPair);
             root.setAttribute(kPair + "n", "v");
             document.appendChild(root);
         }},
        {"text beside elements and comments, in every position",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("root");
             document.appendChild(root);
             // Qt adds no indentation or line break next to a text node, since that would change
             // the text. The rows below therefore place text first, between, alone and last among
             // its siblings.
             root.appendChild(document.createTextNode("first"));
             root.appendChild(document.createElement("after-text"));
             root.appendChild(document.createComment("after an element"));
             root.appendChild(document.createTextNode("between"));
             // A text node without characters is still a text node, so it is the neighbour that
             // decides the whitespace before the comment that follows.
             root.appendChild(document.createTextNode(""));
             root.appendChild(document.createComment("after text"));
             QDomElement holder = document.createElement("holder");
             holder.appendChild(document.createTextNode("only text"));
             root.appendChild(holder);
             QDomElement mixed = document.createElement("mixed");
             mixed.appendChild(document.createElement("child"));
             mixed.appendChild(document.createTextNode("last"));
             root.appendChild(mixed);
             root.appendChild(document.createTextNode("closing"));
         }},
        {"comments around the root",
         [](QDomDocument& document) {
             document.appendChild(document.createComment("before"));
             document.appendChild(document.createElement("root"));
             document.appendChild(document.createComment("after-"));
         }},
        {"deep nesting",
         [](QDomDocument& document) {
             // A QDomNode is a handle to a shared node, so assigning to parent moves down the tree
             // without copying it. The deepest of the 200 levels is indented by 199 spaces, more
             // than a 64-byte block can hold.
             QDomNode parent = document;
             for (int depth = 0; depth < 200; ++depth) {
                 QDomElement element = document.createElement("level");
                 element.setAttribute("depth", depth);
                 parent.appendChild(element);
                 parent = element;
             }
             parent.appendChild(document.createTextNode("bottom"));
         }},
    };
    for (const Built& row : cases) {
        SCOPED_TRACE(row.name);
        // Each type name gets a new document, because build adds nodes and a second run on the
        // same one would double them.
        for (const char* typeName : {"scene", ""}) {
            QDomDocument document(typeName);
            row.build(document);
            ExpectWrittenAsQtWrites(document);
        }
    }
}

TEST(DocumentText, RestoredReportsAreWrittenAsQtWritesThem)
{
    int accepted = 0;
    const QStringList fixtures = QDir(QString(KOVA_FIXTURES_DIR) + "/report").entryList({"*.xml"}, QDir::Files);
    // An empty listing, for instance from a wrong folder, stops the test here; otherwise the loop
    // would check nothing and the count at the end would be compared with -1.
    ASSERT_FALSE(fixtures.isEmpty());
    for (const QString& fixture : fixtures) {
        SCOPED_TRACE(fixture.toStdString());
        QDomDocument document;
        // ReadBytes gives an empty array when a file cannot be opened, and that does not parse, so
        // an unreadable fixture fails here instead of passing as a declined one.
        ASSERT_TRUE(document.setContent(KovaReportTest::ReadBytes(KovaReportTest::FixturePath(fixture.toStdString()))));
        // A declined fixture is skipped without a failure of its own. The count after the loop is
        // what catches a writer that starts to decline more of them.
        if (MeasureDocumentText(document)) {
            ExpectWrittenAsQtWrites(document);
            ++accepted;
        }
    }
    // Every fixture but the one with an XML declaration has the shape a view writes.
    EXPECT_EQ(accepted, fixtures.size() - 1);

    // Qt's parser expands internal entities and keeps no trace of the declarations it has read,
    // so its writer writes a bare document type for these.
    for (const char* text : {"<!DOCTYPE a [<!ENTITY e \"x&lt;\">]><a b=\"&e;\">&e;</a>", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"}) {
        SCOPED_TRACE(text);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray(text)));
        ExpectWrittenAsQtWrites(document);
    }
}

TEST(DocumentText, DocumentsQtWritesOtherwiseAreDeclined)
{
    const char* const texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
        "<a><?pi data?></a>",
        "<a><![CDATA[x]]></a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"x.ent\">]><a>&e;</a>",
        "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\">]><a/>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
        "<!DOCTYPE a PUBLIC \"p\" \"s\"><a/>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        QDomDocument document;
        // Parsing has to succeed first, so that the refusal below comes from the measuring and not
        // from an empty document.
        ASSERT_TRUE(document.setContent(QByteArray(text)));
        EXPECT_FALSE(MeasureDocumentText(document));
    }

    const Built built[] = {
        {"an element with a namespace",
         [](QDomDocument& document) { document.appendChild(document.createElementNS("urn:x", "x:a")); }},
        {"an attribute with a namespace",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("a");
             root.setAttributeNS("urn:x", "x:b", "1");
             document.appendChild(root);
         }},
        {"a lone high surrogate ending a text",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("a");
             // The halves sit in two adjacent text nodes. Written one after the other they would
             // look like the valid pair for U+10000, so this row requires each node's text to be
             // judged by itself.
             root.appendChild(document.createTextNode(QString("x") + QChar(0xD800)));
             root.appendChild(document.createTextNode(QString(QChar(0xDC00)) + "y"));
             document.appendChild(root);
         }},
        {"a lone low surrogate in a value",
         [](QDomDocument& document) {
             QDomElement root = document.createElement("a");
             root.setAttribute("b", QString("x") + QChar(0xDC00));
             document.appendChild(root);
         }},
        {"a lone surrogate in a name",
         [](QDomDocument& document) { document.appendChild(document.createElement(QString("a") + QChar(0xD801))); }},
        {"a lone surrogate in a comment",
         [](QDomDocument& document) { document.appendChild(document.createComment(QString(QChar(0xDFFF)))); }},
        {"text outside the root",
         [](QDomDocument& document) {
             // XML allows no character data outside the root element, but the DOM lets a program
             // append it there.
             document.appendChild(document.createElement("a"));
             document.appendChild(document.createTextNode("\"quoted\""));
         }},
    };
    for (const Built& row : built) {
        SCOPED_TRACE(row.name);
        QDomDocument document("a");
        row.build(document);
        EXPECT_FALSE(MeasureDocumentText(document));
        std::wstring text;
        // The wide writer must decline by itself, without relying on its caller to have measured
        // first.
        EXPECT_FALSE(WriteDocumentText(document, text));
    }
}

// Random trees of elements, text and comments whose names and values are drawn from characters
// the writer treats specially: taken and written exactly as Qt writes them, or declined, and
// declined exactly when some name or value holds a lone surrogate.
TEST(DocumentText, RandomDocumentsAreWrittenAsQtWritesThemOrDeclinedForALoneSurrogate)
{
    const std::vector<QString> pieces = {"a",  " ",  "<",  ">",  "&",   "\"",   "'",          "]",          "]]",
                                         "\n", "\r", "\t", "-",  "\xC3\xA9", kPair, QChar(0x7EFF), QChar(0)};
    // Lone halves of a pair, or halves that meet across two pieces, in a third of the rounds.
    const std::vector<QString> halves = {QChar(0xD83D), QChar(0xDE00)};
    // A fixed seed with a plain remainder repeats the same documents on each run, so a round named
    // in a failure can be run again. The results of the standard distributions may differ between
    // libraries. The bound given to pick must be at least 1.
    std::mt19937 random(20261223);
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    bool lone = false;
    bool withHalves = false;
    // The length counts pieces, not characters: a piece may hold two units, and neighbours may
    // combine, as "]]" and ">" do into "]]>". In rounds with halves about one piece in eight is a
    // half, and a high one followed by a low one forms a valid pair.
    const auto text = [&](int length) {
        QString result;
        for (int index = 0; index < length; ++index) {
            if (withHalves && pick(8) == 0)
                result += halves[static_cast<std::size_t>(pick(2))];
            else
                result += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        }
        return result;
    };
    // Returns its argument unchanged so that it can wrap a value on its way into the document. It
    // sets lone but never clears it. For D83D DE00 DE00 the first two units are skipped as a pair,
    // and the third sets the flag.
    const auto noteLone = [&](const QString& value) {
        for (int at = 0; at < value.size(); ++at) {
            if (value[at].isHighSurrogate() && at + 1 < value.size() && value[at + 1].isLowSurrogate())
                ++at;
            else if (value[at].isSurrogate())
                lone = true;
        }
        return value;
    };

    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Both flags are captured by reference in the lambdas above, so they must be set before
        // the round draws its first text.
        lone = false;
        withHalves = round % 3 == 0;
        QDomDocument document("scene");
        QDomElement root = document.createElement("scene");
        document.appendChild(root);
        std::vector<QDomElement> elements{root};
        const int nodes = 1 + pick(30);
        for (int index = 0; index < nodes; ++index) {
            // The root is in the list from the start, so there is always an element to pick. Any
            // earlier element may be the parent, which gives both deep and wide trees and puts
            // text beside text.
            QDomElement parent = elements[static_cast<std::size_t>(pick(static_cast<int>(elements.size())))];
            switch (pick(4)) {
            case 0:
                parent.appendChild(document.createTextNode(noteLone(text(pick(6)))));
                break;
            case 1:
                parent.appendChild(document.createComment(noteLone(text(pick(4)))));
                break;
            default: {
                // One name in five gets two random pieces, perhaps "<" or a space, which a parser
                // would refuse but the DOM accepts. The whole name passes through noteLone, as a
                // lone half in a name must lead to a refusal too.
                QDomElement element = document.createElement(pick(5) == 0 ? noteLone("e" + text(2)) : QString("e"));
                for (int attribute = pick(4); attribute > 0; --attribute)
                    element.setAttribute(QString("n%1").arg(attribute), noteLone(text(pick(6))));
                parent.appendChild(element);
                elements.push_back(element);
            }
            }
        }
        if (lone) {
            EXPECT_FALSE(MeasureDocumentText(document)) << document.toString(1).toStdString();
        } else {
            ExpectWrittenAsQtWrites(document);
            ++accepted;
        }
    }
    // Both kinds are common enough for the table to mean something.
    EXPECT_GT(accepted, 50);
    // The 200 rounds without halves should all be accepted, so this limit requires more than 50 of
    // the 100 rounds with halves to be declined.
    EXPECT_LT(accepted, 250);
}

TEST(DocumentText, AWriteRefusedStopsTheSave)
{
    QDomDocument document("scene");
    QDomElement root = document.createElement("scene");
    document.appendChild(root);
    // Each child is written as 9 bytes with its indentation and line break, so the children alone
    // take 900 bytes and need at least 15 blocks of 64. Plenty is left to write when the third is
    // refused.
    for (int index = 0; index < 100; ++index)
        root.appendChild(document.createElement("body"));
    int calls = 0;
    // The callback accepts two blocks and refuses the third. The writer must then report failure
    // and not call again, which the exact count below verifies.
    EXPECT_FALSE(WriteDocumentUtf8(document, 64, [&](const char*, std::size_t) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

} // namespace
