// A scene-graph report of one million elements: built through the building operations,
// written as text, saved, restored twice and compared, each phase beside a floor measured in
// the same run with plain Qt calls doing the same work. Prints each phase's best time of a few
// rounds, the ratio to its floor and the peak memory.
//
//   bench_report_million [rounds]      (3 by default)
//
// Floors: building and text against the same document built with QDomDocument/QDomElement
// calls and written with toString(1); saving against QFile and a UTF-8 QTextStream; restoring
// against QDomDocument::setContent on the open file; comparing against a walk that visits
// every element of both documents and reads its four attributes.

#include "report/QtXmlReport.h"

#include <QDomDocument>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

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

void BuildReport(QtXmlReport& report)
{
    report.StartReport("scene");
    for (int body = 0; body < kBodies; ++body) {
        report.OpenElement("body");
        report.SetAttribute("Name", L"body " + std::to_wstring(body));
        report.SetAttribute("Type", kSolid);
        report.SetAttribute("Color", kRed);
        for (int face = 0; face < kFacesPerBody; ++face) {
            report.OpenElement("face");
            report.SetAttribute("Name", L"face " + std::to_wstring(face));
            report.SetAttribute("Type", kPlane);
            report.SetAttribute("Color", kBlue);
            report.CloseElement();
        }
        report.CloseElement();
    }
    report.EndReport();
}

// The same document with Qt's own calls.
std::unique_ptr<QDomDocument> BuildFloor()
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
        bodyElement.setAttribute(name, QStringLiteral("body ") + QString::number(body));
        bodyElement.setAttribute(type, solid);
        bodyElement.setAttribute(color, red);
        for (int face = 0; face < kFacesPerBody; ++face) {
            QDomElement faceElement = document->createElement(QStringLiteral("face"));
            bodyElement.appendChild(faceElement);
            faceElement.setAttribute(elementId, QString::number(++id));
            faceElement.setAttribute(name, QStringLiteral("face ") + QString::number(face));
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

struct Phase {
    const char* name;
    double target;
    double best = std::numeric_limits<double>::max();
    double bestFloor = std::numeric_limits<double>::max();
};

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

    for (int round = 0; round < rounds; ++round) {
        // Ours and the floor alternate within each phase, so that both see the same machine state.
        auto report = std::make_unique<QtXmlReport>();
        build.best = std::min(build.best, Seconds([&] { BuildReport(*report); }));
        std::unique_ptr<QDomDocument> floorDocument;
        build.bestFloor = std::min(build.bestFloor, Seconds([&] { floorDocument = BuildFloor(); }));

        std::wstring reportText;
        text.best = std::min(text.best, Seconds([&] { reportText = report->ToText(); }));
        QString floorText;
        text.bestFloor = std::min(text.bestFloor, Seconds([&] { floorText = floorDocument->toString(1); }));
        if (reportText != floorText.toStdWString())
            Fail("the report's text differs from the floor's");
        reportText = std::wstring();
        floorText = QString();

        save.best = std::min(save.best, Seconds([&] {
                                 if (!report->SaveTo(reportPath))
                                     Fail("SaveTo failed");
                             }));
        save.bestFloor = std::min(save.bestFloor, Seconds([&] {
                                      QFile file(floorPath);
                                      if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
                                          Fail("cannot write the floor's file");
                                      QTextStream stream(&file);
                                      stream.setCodec("UTF-8");
                                      floorDocument->save(stream, 1);
                                  }));
        report.reset();
        floorDocument.reset();

        // Restoring: two copies of the saved file for the comparison, one document for the floor.
        auto report1 = std::make_unique<QtXmlReport>();
        auto report2 = std::make_unique<QtXmlReport>();
        restore.best = std::min(restore.best, Seconds([&] { report1->Restore(reportPath); }));
        auto floor1 = std::make_unique<QDomDocument>();
        restore.bestFloor = std::min(restore.bestFloor, Seconds([&] {
                                         QFile file(QString::fromStdWString(reportPath));
                                         if (!file.open(QIODevice::ReadOnly))
                                             Fail("cannot read the saved report");
                                         QString message;
                                         int line = 0;
                                         int column = 0;
                                         if (!floor1->setContent(&file, &message, &line, &column))
                                             Fail("the floor cannot parse the saved report");
                                     }));
        report2->Restore(reportPath);

        std::wstring message = L"Same Reports";
        std::string ids = "Not Defined";
        bool same = false;
        compare.best = std::min(compare.best, Seconds([&] { same = report2->Compare(*report1, message, ids); }));
        if (!same || ids != std::to_string(kElements) + "," + std::to_string(kElements))
            Fail("the two copies do not compare equal up to the last element");
        report1.reset();
        report2.reset();

        QDomDocument floor2 = floor1->cloneNode(true).toDocument();
        std::size_t walked = 0;
        compare.bestFloor =
            std::min(compare.bestFloor, Seconds([&] { walked = WalkFloor(floor2) + WalkFloor(*floor1); }));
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
