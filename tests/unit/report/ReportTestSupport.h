#pragma once
// Helpers shared by the report tests: fixture paths, scratch files, and running code on a thread
// whose stack is as small as a host may give one.

#include "report/QtXmlReport.h"
#include "tests/support/ScratchFolder.h"

#include <QByteArray>
#include <QDomDocument>
#include <QStringList>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <pthread.h>

#include <exception>
#include <functional>
#include <string>

namespace KovaReportTest {

inline std::wstring FixturePath(const std::string& name)
{
    return QString::fromUtf8((std::string(KOVA_FIXTURES_DIR) + "/report/" + name).c_str()).toStdWString();
}

inline QByteArray ReadBytes(const std::wstring& path)
{
    QFile file(QString::fromStdWString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A scratch folder, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    std::wstring Path(const std::string& name) const
    {
        return QString::fromStdString(m_folder.Path(name)).toStdWString();
    }

    std::wstring Write(const std::string& name, const QByteArray& bytes) const
    {
        const std::wstring path = Path(name);
        QFile file(QString::fromStdWString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

private:
    const KovaTest::ScratchFolder m_folder{"kova-report"};
};

// A report's text with each element's attributes in name order, one node per line: the DOM
// writes attributes in an order of its own, which differs between documents with the same
// content.
inline std::string CanonicalText(const std::wstring& xml)
{
    QDomDocument document;
    if (!document.setContent(QString::fromStdWString(xml)))
        return "(not well-formed)";
    std::string text = "doctype " + document.doctype().name().toStdString() + "\n";
    const std::function<void(const QDomNode&, int)> walk = [&](const QDomNode& node, int depth) {
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
            std::string line(static_cast<std::size_t>(depth), ' ');
            if (child.isElement()) {
                QStringList attributes;
                const QDomNamedNodeMap map = child.attributes();
                for (int i = 0; i < map.count(); ++i)
                    attributes << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
                attributes.sort();
                line += "<" + child.nodeName().toStdString() + " " + attributes.join(' ').toStdString();
            } else if (child.isComment()) {
                line += "comment " + child.nodeValue().toStdString();
            } else if (child.isText()) {
                line += "text " + child.nodeValue().toStdString();
            } else {
                continue;
            }
            text += line + "\n";
            walk(child, depth + 1);
        }
    };
    walk(document, 0);
    return text;
}

// Restores a report from a file, failing the test on an exception.
inline void RestoreFrom(Kova::DebugScriptCommands::QtXmlReport& report, const std::wstring& path)
{
    try {
        EXPECT_TRUE(report.Restore(path));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "restore failed: " << error.what();
    }
}

// The what() text of the std::exception that work throws; empty when it throws nothing.
inline std::string FailureText(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

constexpr std::size_t kSmallStackBytes = 1024 * 1024;

// Runs work on a new thread with a 1 MiB stack and waits for it; an exception it throws is
// thrown again here.
inline void RunOnSmallStack(const std::function<void()>& work)
{
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job{&work, nullptr};

    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStackBytes), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* running = static_cast<Job*>(argument);
            try {
                (*running->work)();
            } catch (...) {
                running->failure = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    if (job.failure)
        std::rethrow_exception(job.failure);
}

} // namespace KovaReportTest
