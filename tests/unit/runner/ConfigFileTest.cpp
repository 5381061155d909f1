// kova.config.json: every key reaches the options (and a worker, once), the command line and the
// variable win over it, and a file it cannot take is refused naming the file and the key.

#include "ConfigFile.h"
#include "Options.h"

#include "tests/support/ScratchFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace KovaScript {
namespace {

using KovaTest::ScratchFolder;

// The values differ from the defaults, for example timeout 90 against 600, jobs 3 against 1 and
// size 320x240 against 800x600, so a key that was accepted and then dropped would show as its
// default. The tests below repeat these numbers, so a change here must be made there too.
const char* const kEveryKey = R"({
  "scene": "scenes/part.obj",
  "size": "320x240",
  "timeout": 90,
  "loadTimeout": 15,
  "loadMemoryLimit": 512,
  "memoryLimit": 700,
  "jobs": 3,
  "retries": 2,
  "output": "results",
  "snapshotPathTemplate": "{scriptDir}/{scriptName}.snapshots/{renderer}/{name}.{ext}",
  "image": {"threshold": 0.25, "maxDiffPixels": 12, "maxDiffPixelRatio": 0.01, "includeAA": true},
  "performance": {"maxSlowdown": 2.5},
  "reporters": ["dot", "json=reports/run.json"]
})";

// Projects over settings of the file's own.
const char* const kProjects = R"({
  "size": "320x240",
  "timeout": 90,
  "retries": 2,
  "output": "results",
  "image": {"threshold": 0.25},
  "performance": {"maxSlowdown": 2.5},
  "reporters": ["dot"],
  "projects": [
    {"name": "large", "size": "1024x768", "image": {"maxDiffPixels": 40}},
    {"name": "quick", "timeout": 5, "retries": 0, "performance": {"maxSlowdown": 4}}
  ]
})";

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// following line parses the file. Opening it truncates, which lets a test write the same path
// again with other settings.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Takes the folder ahead of the environment, the other way round from ParseOptions, so that the
// environment can be left out. The search for kova.config.json starts from the folder; the tests
// pass an empty one where --config names the file or a worker has its settings as arguments.
Options Parse(const QStringList& arguments, const std::string& folder, const QString& environment = QString())
{
    return ParseOptions(arguments, environment, QString::fromStdString(folder));
}

TEST(ConfigFile, EveryKeyIsHonouredFromBelowAndReachesWorkersOnce)
{
    ScratchFolder scratch;
    WriteFile(scratch.Path("kova.config.json"), kEveryKey);
    const QString root = QString::fromStdString(scratch.Path(""));
    QDir().mkpath(root + "/tests/deep");
    // The file lies two folders above tests/deep, so the search has to climb. This also tells two
    // readings of a relative path apart: "results" must become results beside the file, where
    // completing it from the starting folder would give tests/deep/results.
    const Options options = Parse({"part.js"}, scratch.Path("tests/deep"));

    EXPECT_EQ(options.configPath, QDir(root).filePath("kova.config.json"));
    // Relative paths are the file's folder's.
    EXPECT_EQ(options.scene, root + "/scenes/part.obj");
    EXPECT_EQ(options.outputFolder, root + "/results");
    // An output folder that comes from the file counts as given, although the command line had no
    // --output.
    EXPECT_TRUE(options.outputFolderGiven);
    EXPECT_EQ(options.frameWidth, 320);
    EXPECT_EQ(options.frameHeight, 240);
    EXPECT_EQ(options.timeoutSeconds, 90);
    EXPECT_EQ(options.loadTimeoutSeconds, 15);
    EXPECT_EQ(options.loadMemoryLimitMb, 512);
    EXPECT_EQ(options.memoryLimitMegabytes, 700);
    EXPECT_EQ(options.jobs, 3);
    EXPECT_EQ(options.retries, 2);
    EXPECT_EQ(options.snapshotPathTemplate, "{scriptDir}/{scriptName}.snapshots/{renderer}/{name}.{ext}");
    EXPECT_DOUBLE_EQ(options.imageDefaults.threshold, 0.25);
    EXPECT_EQ(options.imageDefaults.maxDiffPixels, 12u);
    EXPECT_DOUBLE_EQ(options.imageDefaults.maxDiffPixelRatio, 0.01);
    EXPECT_TRUE(options.imageDefaults.includeAA);
    EXPECT_DOUBLE_EQ(options.performanceMaxSlowdown, 2.5);
    // The size is asserted first, because the lines after it index the vector.
    // "json=reports/run.json" is split at the = into a name and a path, and the path is completed
    // from the file's folder; "dot" has no = and so an empty path.
    ASSERT_EQ(options.reporters.size(), 2u);
    EXPECT_EQ(options.reporters[0].name, "dot");
    EXPECT_TRUE(options.reporters[0].path.isEmpty());
    EXPECT_EQ(options.reporters[1].name, "json");
    EXPECT_EQ(options.reporters[1].path, root + "/reports/run.json");
    EXPECT_EQ(options.scripts.at(0).name, "part.js");

    // A worker reads no file: it gets the settings as arguments, each once, and ends up with the
    // same options.
    EXPECT_EQ(options.optionArguments.count("--timeout"), 1);
    // The file's settings are handed on written out as options, so the file itself is not named to
    // the worker.
    EXPECT_FALSE(options.optionArguments.contains("--config"));
    // This folder has a config file of its own, with timeout 1. The worker is parsed from there,
    // so ending up with 90 shows that it did not pick up the nearby file and took its settings
    // from the arguments.
    ScratchFolder elsewhere;
    WriteFile(elsewhere.Path("kova.config.json"), R"({"timeout": 1})");
    const Options worker = Parse(QStringList{"--worker"} + options.optionArguments, elsewhere.Path(""));
    EXPECT_EQ(worker.timeoutSeconds, 90);
    EXPECT_EQ(worker.scene, options.scene);
    EXPECT_EQ(worker.frameWidth, 320);
    EXPECT_EQ(worker.snapshotPathTemplate, options.snapshotPathTemplate);
    EXPECT_EQ(worker.imageDefaults.maxDiffPixels, 12u);
    EXPECT_TRUE(worker.imageDefaults.includeAA);
    EXPECT_DOUBLE_EQ(worker.performanceMaxSlowdown, 2.5);
    EXPECT_EQ(worker.reporters.size(), 2u);
}

TEST(ConfigFile, TheCommandLineAndTheVariableWin)
{
    ScratchFolder scratch;
    WriteFile(scratch.Path("suite.json"), kEveryKey);
    const QString config = QString::fromStdString(scratch.Path("suite.json"));
    // --config names the file; nothing is looked for from the folder.
    const Options overridden =
        Parse({"--config", config, "--size", "64x48", "--timeout=7", "--reporter", "list", "--image-threshold", "0.5",
               "--image-include-aa=false", "--output", "mine", "--performance-max-slowdown=1.5", "part.js"},
              "", "--retries 0 -j 1");
    // Three layers meet here: the file, the variable over it and the command line over both. The
    // command line takes the width from 320 to 64 and the timeout from 90 to 7; the variable takes
    // retries from 2 to 0 and jobs from 3 to 1. The 0 must count as given and not as absent.
    EXPECT_EQ(overridden.frameWidth, 64);
    EXPECT_EQ(overridden.timeoutSeconds, 7);
    EXPECT_EQ(overridden.retries, 0);
    EXPECT_EQ(overridden.jobs, 1);
    // A relative folder from the command line is kept as typed, unlike the file's "results", which
    // is completed from the file's folder.
    EXPECT_EQ(overridden.outputFolder, "mine");
    EXPECT_DOUBLE_EQ(overridden.imageDefaults.threshold, 0.5);
    // The file has includeAA true, so the command line needs a way to switch it off as well as on,
    // which is the =false form.
    EXPECT_FALSE(overridden.imageDefaults.includeAA);
    EXPECT_EQ(overridden.imageDefaults.maxDiffPixels, 12u); // not given: the file's
    EXPECT_DOUBLE_EQ(overridden.performanceMaxSlowdown, 1.5);
    // The command line's reporters replace the file's rather than joining them.
    ASSERT_EQ(overridden.reporters.size(), 1u);
    EXPECT_EQ(overridden.reporters[0].name, "list");
    // What a worker gets ends with the command line's, so that it wins there too.
    const Options worker = Parse(QStringList{"--worker"} + overridden.optionArguments, "");
    // The file's 90, 320 and 2.5 would come back here if its settings followed the command line's
    // in the worker's arguments.
    EXPECT_EQ(worker.timeoutSeconds, 7);
    EXPECT_EQ(worker.frameWidth, 64);
    EXPECT_DOUBLE_EQ(worker.performanceMaxSlowdown, 1.5);

}

TEST(ConfigFile, EveryProjectRunsEachScriptWithItsSettingsOverTheFilesOthers)
{
    ScratchFolder scratch;
    WriteFile(scratch.Path("suite.json"), kProjects);
    const QString config = QString::fromStdString(scratch.Path("suite.json"));
    const QString results = QString::fromStdString(scratch.Path("results"));
    // What a worker of the project starts with.
    const auto workerOf = [](const ProjectRun& project) {
        // Parsing the project's arguments after --worker gives the options that a worker of that
        // project would run with. Settings not read from ProjectRun itself, such as the image
        // ones, are checked through this.
        return Parse(QStringList{"--worker"} + project.optionArguments, "");
    };

    // Without --project every project runs, in the file's order, each script once for each.
    const Options all = Parse({"--config", config, "part.js", "-e", "1"}, "");
    ASSERT_EQ(all.projectRuns.size(), 2u);
    ASSERT_EQ(all.scripts.size(), 4u);
    const char* const names[] = {"[large] part.js", "[large] -e", "[quick] part.js", "[quick] -e"};
    // Projects are the outer order and scripts the inner one: entries 0 and 1 belong to project 0,
    // entries 2 and 3 to project 1, which is what index / 2 gives. The project field is an index
    // into projectRuns.
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(all.scripts[index].name, names[index]);
        EXPECT_EQ(all.scripts[index].project, static_cast<int>(index / 2));
    }
    // The project's name goes into the script's name alone; the path stays as it was given.
    EXPECT_EQ(all.scripts[0].path, "part.js");
    // The run's own settings are the file's; each project's, the file's under its own.
    EXPECT_EQ(all.frameWidth, 320);
    EXPECT_EQ(all.outputFolder, results);
    ASSERT_EQ(all.reporters.size(), 1u);
    const ProjectRun& large = all.projectRuns[0];
    const ProjectRun& quick = all.projectRuns[1];
    // large sets its size and one image key of its own, so the timeout of 90 and the 2 retries
    // come down from the file's top level.
    EXPECT_EQ(large.name, "large");
    EXPECT_EQ(large.frameWidth, 1024);
    EXPECT_EQ(large.timeoutSeconds, 90);
    EXPECT_EQ(large.retries, 2);
    // quick sets no size and keeps the file's 320. Its retries of 0 replaces the file's 2, so a
    // zero must not be taken for a setting left out.
    EXPECT_EQ(quick.frameWidth, 320);
    EXPECT_EQ(quick.timeoutSeconds, 5);
    EXPECT_EQ(quick.retries, 0);
    // Image settings merge key by key: large gives maxDiffPixels 40 and still has the file's
    // threshold of 0.25, which would be lost if its image object replaced the file's as a whole.
    const Options largeWorker = workerOf(large);
    EXPECT_EQ(largeWorker.frameHeight, 768);
    EXPECT_EQ(largeWorker.imageDefaults.maxDiffPixels, 40u);
    EXPECT_DOUBLE_EQ(largeWorker.imageDefaults.threshold, 0.25);
    EXPECT_DOUBLE_EQ(largeWorker.performanceMaxSlowdown, 2.5);
    // Its results apart from the other project's, and its name for {project}.
    EXPECT_EQ(largeWorker.outputFolder, results + "/large");
    EXPECT_EQ(largeWorker.projects, std::vector<QString>{"large"});
    const Options quickWorker = workerOf(quick);
    EXPECT_EQ(quickWorker.timeoutSeconds, 5);
    EXPECT_DOUBLE_EQ(quickWorker.performanceMaxSlowdown, 4);
    // The 40 of large must not carry over to its neighbour: each project starts again from the
    // file's own settings, which have no maxDiffPixels.
    EXPECT_EQ(quickWorker.imageDefaults.maxDiffPixels, 0u);
    EXPECT_EQ(quickWorker.outputFolder, results + "/quick");

    // The command line and the variable win over every project.
    const Options given = Parse({"--config", config, "--size", "64x48", "--output", "mine", "part.js"}, "", "--retries 1");
    // --size 64x48 beats the 1024x768 that large sets for itself, and the variable's retries of 1
    // beats the 0 of quick. The output folder given is still divided by project, into mine/large
    // and mine/quick, so that their results stay apart.
    for (const ProjectRun& project : given.projectRuns) {
        EXPECT_EQ(project.frameWidth, 64) << project.name.toStdString();
        EXPECT_EQ(project.retries, 1) << project.name.toStdString();
        EXPECT_EQ(workerOf(project).frameWidth, 64) << project.name.toStdString();
        EXPECT_EQ(workerOf(project).outputFolder, "mine/" + project.name);
    }

    // --project chooses (again for more, in the file's order whatever the order given).
    const Options one = Parse({"--config", config, "--project", "quick", "part.js"}, "");
    // With one project chosen, its settings become the run's own too: the timeout is read from the
    // options themselves and is 5, not the file's 90.
    ASSERT_EQ(one.projectRuns.size(), 1u);
    EXPECT_EQ(one.timeoutSeconds, 5);
    EXPECT_DOUBLE_EQ(one.performanceMaxSlowdown, 4);
    EXPECT_EQ(one.scripts.at(0).name, "[quick] part.js");
    // The index counts the projects chosen, not those in the file: quick is the second in the file
    // but 0 here.
    EXPECT_EQ(one.scripts.at(0).project, 0);
    const Options both = Parse({"--config", config, "--project", "quick", "--project=large", "part.js"}, "");
    ASSERT_EQ(both.projectRuns.size(), 2u);
    EXPECT_EQ(both.projectRuns[0].name, "large");

    // Exploring takes a project only when one is named, and one only.
    EXPECT_TRUE(Parse({"--config", config, "-i"}, "").projectRuns.empty());
    // The width is read from the options themselves, where the named project's 1024 has replaced
    // the file's 320.
    EXPECT_EQ(Parse({"--config", config, "-i", "--project", "large"}, "").frameWidth, 1024);
    EXPECT_THROW(Parse({"--config", config, "-i", "--project", "large", "--project", "quick"}, ""), UsageError);
    EXPECT_THROW(Parse({"--config", config, "--in-process", "part.js"}, ""), UsageError);
}

TEST(ConfigFile, AProjectRunAloneHasTheWholeRunsSettingsAndAmongOthersNone)
{
    ScratchFolder scratch;
    const QString config = QString::fromStdString(scratch.Path("suite.json"));
    // holds tells whether the setting of project a reached the options. It is asked about project
    // b as well, so it has to be false for what the file or the defaults give.
    struct Case {
        const char* key;
        const char* setting;
        std::function<bool(const Options&)> holds;
    };
    const Case cases[] = {
        {"jobs", R"("jobs": 2)", [](const Options& options) { return options.jobs == 2; }},
        {"output", R"("output": "mine")", [](const Options& options) { return options.outputFolder.endsWith("/mine"); }},
        {"reporters", R"("reporters": ["tap"])",
         [](const Options& options) { return options.reporters.size() == 1 && options.reporters[0].name == "tap"; }},
    };
    for (const Case& row : cases) {
        const std::string key = row.key;
        // For the jobs row the file reads {"reporters": ["dot"], "projects": [{"name": "a",
        // "jobs": 2}, {"name": "b"}]}. The path is the same for each row and the text is replaced,
        // so config holds good throughout the loop.
        WriteFile(scratch.Path("suite.json"),
                  std::string(R"({"reporters": ["dot"], "projects": [{"name": "a", )") + row.setting + R"(}, {"name": "b"}]})");
        // Alone, the project's own replace the file's.
        EXPECT_TRUE(row.holds(Parse({"--config", config, "--project", "a", "part.js"}, ""))) << key;
        // b has no setting of its own and must not pick up its neighbour's: jobs stays at the
        // default of 1, and the reporter stays the file's dot.
        EXPECT_FALSE(row.holds(Parse({"--config", config, "--project", "b", "part.js"}, ""))) << key;
        try {
            Parse({"--config", config, "part.js"}, "");
            ADD_FAILURE() << key << ": taken in a run of several projects";
        } catch (const UsageError& error) {
            // The message is compared whole. Projects are counted from 0 in the key, so the jobs
            // row expects projects[0].jobs.
            EXPECT_EQ(std::string(error.what()),
                      config.toStdString() + ": key 'projects[0]." + key + "': " + key +
                          " is the whole run's when several projects run; set it outside the projects, or run the "
                          "project alone (--project a)");
        }
    }
}

TEST(ConfigFile, WhatItCannotTakeIsRefusedNamingTheFileAndTheKey)
{
    struct Case {
        const char* name;
        std::string text;
        std::string error; // after "PATH: "
    };
    // The wording shows two checks. The JSON type is checked in the file's own terms, as in
    // "expected a whole number, got 1.5". A value of the right type then meets the option's check,
    // whose message names the option: -1 for jobs is a whole number but gives "--jobs expects a
    // whole number from 0 to 1024". Within image and performance, a type error names the inner key
    // and a range error the outer one.
    const Case cases[] = {
        {"unknown key", R"({"timout": 60})", "unknown key 'timout'; the keys are image, jobs, loadMemoryLimit"},
        {"string for a number", R"({"timeout": "60"})", "key 'timeout': expected a whole number, got the string \"60\""},
        {"fraction for a count", R"({"retries": 1.5})", "key 'retries': expected a whole number, got 1.5"},
        {"out of range", R"({"jobs": -1})", "key 'jobs': --jobs expects a whole number from 0 to 1024, got '-1'"},
        {"bad size", R"({"size": "big"})", "key 'size': --size expects WIDTHxHEIGHT"},
        {"number for a path", R"({"scene": 3})", "key 'scene': expected a string that is not empty, got 3"},
        {"unknown image key", R"({"image": {"treshold": 0.2}})", "unknown key 'image.treshold'"},
        {"image value", R"({"image": {"includeAA": 1}})", "key 'image.includeAA': expected true or false, got 1"},
        {"image range", R"({"image": {"threshold": 2}})", "key 'image': --image-threshold expects a number from 0 to 1"},
        {"performance not an object", R"({"performance": 2})",
         "key 'performance': expected an object of maxSlowdown, got 2"},
        {"unknown performance key", R"({"performance": {"frames": 10}})",
         "unknown key 'performance.frames'; the key of 'performance' is maxSlowdown"},
        {"performance value", R"({"performance": {"maxSlowdown": "2"}})",
         "key 'performance.maxSlowdown': expected a number, got the string \"2\""},
        {"performance range", R"({"performance": {"maxSlowdown": 0.5}})",
         "key 'performance': --performance-max-slowdown expects a finite ratio from 1, got '0.5'"},
        {"reporters not a list", R"({"reporters": "dot"})", "key 'reporters': expected an array"},
        {"unknown reporter", R"({"reporters": ["junit"]})", "key 'reporters': --reporter: unknown reporter 'junit'"},
        {"bad template", R"({"snapshotPathTemplate": "{name}.png"})", "key 'snapshotPathTemplate': --snapshot-path-template"},
        {"project without a name", R"({"projects": [{"size": "2x2"}]})", "key 'projects[0].name': expected a string"},
        {"project key", R"({"projects": [{"name": "a", "projects": []}]})", "unknown key 'projects[0].projects'"},
        {"project twice", R"({"projects": [{"name": "a"}, {"name": "a"}]})", "key 'projects[1].name': the project 'a' is named twice"},
        {"project name a path", R"({"projects": [{"name": "a/b"}]})",
         "key 'projects[0].name': a project's name names its results folder: not '.' or '..', and no '/', '\\', "
         "'[', ']' or control character, got \"a/b\""},
        {"project name ..", R"({"projects": [{"name": ".."}]})", "key 'projects[0].name': a project's name names"},
        {"project name bracket", R"({"projects": [{"name": "x]"}]})", "key 'projects[0].name': a project's name names"},
        {"project name control", "{\"projects\": [{\"name\": \"a\\tb\"}]}", "key 'projects[0].name': a project's name names"},
        {"not JSON", "{\"timeout\": 1,}", "not valid JSON"},
        {"not an object", "[1]", "expected an object of settings"},
    };
    for (const Case& row : cases) {
        // A new folder for each row, so that no file of an earlier row is there to be found.
        ScratchFolder scratch;
        WriteFile(scratch.Path("kova.config.json"), row.text);
        const std::string prefix = scratch.Path("kova.config.json") + ": ";
        try {
            Parse({"part.js"}, scratch.Path(""));
            ADD_FAILURE() << row.name << ": taken";
        } catch (const UsageError& error) {
            // rfind from position 0 can match at the start alone, so this is a starts-with test. A
            // row's text may therefore stop before the message does, but the path and then the key
            // have to come first.
            EXPECT_EQ(std::string(error.what()).rfind(prefix + row.error, 0), 0u) << row.name << ": " << error.what();
        }
    }
    // --help still answers beside a broken file; a missing --config file or project is an error.
    ScratchFolder scratch;
    WriteFile(scratch.Path("kova.config.json"), "{");
    EXPECT_TRUE(Parse({"--help"}, scratch.Path("")).help);
    EXPECT_THROW(Parse({"--config", QString::fromStdString(scratch.Path("none.json")), "part.js"}, ""), UsageError);
    // Replaces the broken text with a valid file, so that the error below comes from the project's
    // name and not from the JSON.
    WriteFile(scratch.Path("kova.config.json"), R"({"projects": [{"name": "a"}]})");
    try {
        Parse({"--project", "b", "part.js"}, scratch.Path(""));
        ADD_FAILURE() << "an unknown project was taken";
    } catch (const UsageError& error) {
        // Looks for a part of the message, which has to list the projects the file does have.
        EXPECT_NE(std::string(error.what()).find("has no such project; its projects are a"), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace KovaScript
