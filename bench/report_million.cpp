// A scene-graph report of one million elements: built through the building operations,
// written as text, saved, restored twice and compared, each phase beside a floor measured in
// the same run with plain Qt calls doing the same work. Prints each phase's best time of a few
// rounds, the ratio to its floor and the peak memory.
//
//   bench_report_million [rounds]      (3 by default)
//
// Floors: building and text against the same document built from the same names with
// QDomDocument/QDomElement calls and written with toString(1); saving against QFile and a UTF-8 QTextStream; restoring
// against QDomDocument::setContent on the open file; comparing against a walk that visits
// every element of both documents and reads its four attributes.

#include "report/QtXmlReport.h"

#include <QDomDocument>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::QtXmlReport;

namespace {

// The root, 999 bodies and 1000 faces in each: one million elements.
constexpr int kBodies = 999;
constexpr int kFacesPerBody = 1000;
constexpr int kElements = 1 + kBodies * (1 + kFacesPerBody);

const std::wstring kSolid = L"solid";
const std::wstring kPlane = L"plane";
const std::wstring kRed = L"red";
const std::wstring kBlue = L"blue";

// The names the view writes, made before the clock starts so that both sides are timed on
// building the document alone. Both get them as the wide strings a view hands over.
struct Names {
    Names()
    {
        for (int body = 0; body < kBodies; ++body)
            bodies.push_back(L"body " + std::to_wstring(body));
        for (int face = 0; face < kFacesPerBody; ++face)
            faces.push_back(L"face " + std::to_wstring(face));
    }

    std::vector<std::wstring> bodies;
    std::vector<std::wstring> faces;
};

void BuildReport(QtXmlReport& report, const Names& names)
{
    report.StartReport("scene");
    for (int body = 0; body < kBodies; ++body) {
        report.OpenElement("body");
        report.SetAttribute("Name", names.bodies[body]);
        report.SetAttribute("Type", kSolid);
        report.SetAttribute("Color", kRed);
        for (int face = 0; face < kFacesPerBody; ++face) {
            report.OpenElement("face");
            report.SetAttribute("Name", names.faces[face]);
            report.SetAttribute("Type", kPlane);
            report.SetAttribute("Color", kBlue);
            report.CloseElement();
        }
        report.CloseElement();
    }
    report.EndReport();
}

// The same document with Qt's own calls, from the same names; the repeated values are one
// shared QString each, as a Qt caller would write them.
std::unique_ptr<QDomDocument> BuildFloor(const Names& names)
{
    const QString elementId = QStringLiteral("ElementID");
    const QString name = QStringLiteral("Name");
    const QString type = QStringLiteral("Type");
    const QString color = QStringLiteral("Color");
    const QString solid = QStringLiteral("solid");
    const QString plane = QStringLiteral("plane");
    const QString red = QStringLiteral("red");
    const QString blue = QStringLiteral("blue");

    auto document = std::make_unique<QDomDocument>(QStringLiteral("scene"));
    QDomElement root = document->createElement(QStringLiteral("scene"));
    document->appendChild(root);
    qulonglong id = 1;
    root.setAttribute(elementId, QString::number(id));
    for (int body = 0; body < kBodies; ++body) {
        QDomElement bodyElement = document->createElement(QStringLiteral("body"));
        root.appendChild(bodyElement);
        bodyElement.setAttribute(elementId, QString::number(++id));
        bodyElement.setAttribute(name, QString::fromStdWString(names.bodies[body]));
        bodyElement.setAttribute(type, solid);
        bodyElement.setAttribute(color, red);
        for (int face = 0; face < kFacesPerBody; ++face) {
            QDomElement faceElement = document->createElement(QStringLiteral("face"));
            bodyElement.appendChild(faceElement);
            faceElement.setAttribute(elementId, QString::number(++id));
            faceElement.setAttribute(name, QString::fromStdWString(names.faces[face]));
            faceElement.setAttribute(type, plane);
            faceElement.setAttribute(color, blue);
        }
    }
    return document;
}

// Visits every element below the node, reading the four attributes a comparison reads.
std::size_t WalkFloor(const QDomNode& top)
{
    const QString elementId = QStringLiteral("ElementID");
    const QString name = QStringLiteral("Name");
    const QString type = QStringLiteral("Type");
    const QString color = QStringLiteral("Color");
    std::size_t characters = 0;
    std::vector<QDomElement> pending;
    for (QDomElement child = top.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        pending.push_back(child);
    while (!pending.empty()) {
        const QDomElement element = pending.back();
        pending.pop_back();
        characters += static_cast<std::size_t>(element.attribute(elementId).toInt()) + element.attribute(name).size() +
                      element.attribute(type).size() + element.attribute(color).size();
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            pending.push_back(child);
    }
    return characters;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_report_million: %s\n", what);
    std::exit(1);
}

// Hands the memory freed by the previous run back to the system, so that ours and the floor
// both start from the same state and pay for the pages they touch.
void Settle()
{
    malloc_trim(0);
}

struct Phase {
    const char* name;
    double target;
    double best = std::numeric_limits<double>::max();
    double bestFloor = std::numeric_limits<double>::max();

    // Runs ours and the floor once each; which goes first alternates between rounds.
    void Measure(int round, const std::function<void()>& ours, const std::function<void()>& floor)
    {
        const auto runOurs = [&] {
            Settle();
            best = std::min(best, Seconds(ours));
        };
        const auto runFloor = [&] {
            Settle();
            bestFloor = std::min(bestFloor, Seconds(floor));
        };
        if (round % 2 == 0) {
            runOurs();
            runFloor();
        } else {
            runFloor();
            runOurs();
        }
    }
};

std::unique_ptr<QDomDocument> ParseFloor(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("cannot read the saved report");
    auto document = std::make_unique<QDomDocument>();
    QString message;
    int line = 0;
    int column = 0;
    if (!document->setContent(&file, &message, &line, &column))
        Fail("the floor cannot parse the saved report");
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir folder;
    if (!folder.isValid())
        Fail("no scratch folder");
    const std::wstring reportPath = folder.filePath("report.xml").toStdWString();
    const QString floorPath = folder.filePath("floor.xml");

    Phase build{"build", 1.15};
    Phase text{"ToText", 1.15};
    Phase save{"SaveTo", 1.15};
    Phase restore{"Restore", 1.25};
    Phase compare{"Compare", 1.5};

    const Names names;
    for (int round = 0; round < rounds; ++round) {
        auto report = std::make_unique<QtXmlReport>();
        std::unique_ptr<QDomDocument> floorDocument;
        build.Measure(round, [&] { BuildReport(*report, names); }, [&] { floorDocument = BuildFloor(names); });

        {
            std::wstring reportText;
            QString floorText;
            text.Measure(round, [&] { reportText = report->ToText(); }, [&] { floorText = floorDocument->toString(1); });
            if (reportText != floorText.toStdWString())
                Fail("the report's text differs from the floor's");
        }

        save.Measure(
            round,
            [&] {
                if (!report->SaveTo(reportPath))
                    Fail("SaveTo failed");
            },
            [&] {
                QFile file(floorPath);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
                    Fail("cannot write the floor's file");
                QTextStream stream(&file);
                stream.setCodec("UTF-8");
                floorDocument->save(stream, 1);
            });
        report.reset();
        floorDocument.reset();

        // Two copies of the saved report each, for the comparisons.
        auto report1 = std::make_unique<QtXmlReport>();
        std::unique_ptr<QDomDocument> floor1;
        restore.Measure(
            round, [&] { report1->Restore(reportPath); },
            [&] { floor1 = ParseFloor(QString::fromStdWString(reportPath)); });
        auto report2 = std::make_unique<QtXmlReport>();
        report2->Restore(reportPath);
        const std::unique_ptr<QDomDocument> floor2 = ParseFloor(QString::fromStdWString(reportPath));

        std::wstring message = L"Same Reports";
        std::string ids = "Not Defined";
        bool same = false;
        std::size_t walked = 0;
        compare.Measure(
            round, [&] { same = report2->Compare(*report1, message, ids); },
            [&] { walked = WalkFloor(*floor2) + WalkFloor(*floor1); });
        // The last element's id is one million: written and read back as an exact integer.
        if (!same || ids != std::to_string(kElements) + "," + std::to_string(kElements))
            Fail("the two copies do not compare equal up to the last element");
        if (walked == 0)
            Fail("the floor's walk read nothing");
    }

    std::printf("%d elements, best of %d rounds\n", kElements, rounds);
    std::printf("%-8s %10s %10s %8s %8s\n", "phase", "ours (s)", "floor (s)", "ratio", "target");
    bool withinTargets = true;
    for (const Phase* phase : {&build, &text, &save, &restore, &compare}) {
        const double ratio = phase->best / phase->bestFloor;
        withinTargets = withinTargets && ratio <= phase->target;
        std::printf("%-8s %10.3f %10.3f %8.2f %7.2fx%s\n", phase->name, phase->best, phase->bestFloor, ratio,
                    phase->target, ratio <= phase->target ? "" : "  over");
    }
    std::printf("peak memory: %ld MiB\n", PeakMegabytes());
    return withinTargets ? 0 : 2;
}
