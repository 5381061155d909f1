// kova.config.json: every key reaches the options (and a worker, once), the command line and the
// variable win over it, and a file it cannot take is refused naming the file and the key.

#include "ConfigFile.h"
#include "Options.h"

#include "tests/support/ScratchFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fstream>

namespace KovaScript {
namespace {

using KovaTest::ScratchFolder;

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
  "reporters": ["dot", "json=reports/run.json"],
  "projects": [
    {"name": "large", "size": "1024x768", "image": {"maxDiffPixels": 40}, "reporters": ["tap"]},
    {"name": "quick", "timeout": 5, "performance": {"maxSlowdown": 4}}
  ]
})";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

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
    const Options options = Parse({"part.js"}, scratch.Path("tests/deep"));

    EXPECT_EQ(options.configPath, QDir(root).filePath("kova.config.json"));
    // Relative paths are the file's folder's.
    EXPECT_EQ(options.scene, root + "/scenes/part.obj");
    EXPECT_EQ(options.outputFolder, root + "/results");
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
    ASSERT_EQ(options.reporters.size(), 2u);
    EXPECT_EQ(options.reporters[0].name, "dot");
    EXPECT_TRUE(options.reporters[0].path.isEmpty());
    EXPECT_EQ(options.reporters[1].name, "json");
    EXPECT_EQ(options.reporters[1].path, root + "/reports/run.json");
    EXPECT_EQ(options.scripts.at(0).name, "part.js");

    // A worker reads no file: it gets the settings as arguments, each once, and ends up with the
    // same options.
    EXPECT_EQ(options.optionArguments.count("--timeout"), 1);
    EXPECT_FALSE(options.optionArguments.contains("--config"));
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

TEST(ConfigFile, TheCommandLineAndTheVariableWinAndAProjectVariesIt)
{
    ScratchFolder scratch;
    WriteFile(scratch.Path("suite.json"), kEveryKey);
    const QString config = QString::fromStdString(scratch.Path("suite.json"));
    // --config names the file; nothing is looked for from the folder.
    const Options overridden =
        Parse({"--config", config, "--size", "64x48", "--timeout=7", "--reporter", "list", "--image-threshold", "0.5",
               "--image-include-aa=false", "--output", "mine", "--performance-max-slowdown=1.5", "part.js"},
              "", "--retries 0 -j 1");
    EXPECT_EQ(overridden.frameWidth, 64);
    EXPECT_EQ(overridden.timeoutSeconds, 7);
    EXPECT_EQ(overridden.retries, 0);
    EXPECT_EQ(overridden.jobs, 1);
    EXPECT_EQ(overridden.outputFolder, "mine");
    EXPECT_DOUBLE_EQ(overridden.imageDefaults.threshold, 0.5);
    EXPECT_FALSE(overridden.imageDefaults.includeAA);
    EXPECT_EQ(overridden.imageDefaults.maxDiffPixels, 12u); // not given: the file's
    EXPECT_DOUBLE_EQ(overridden.performanceMaxSlowdown, 1.5);
    // The command line's reporters replace the file's rather than joining them.
    ASSERT_EQ(overridden.reporters.size(), 1u);
    EXPECT_EQ(overridden.reporters[0].name, "list");
    // What a worker gets ends with the command line's, so that it wins there too.
    const Options worker = Parse(QStringList{"--worker"} + overridden.optionArguments, "");
    EXPECT_EQ(worker.timeoutSeconds, 7);
    EXPECT_EQ(worker.frameWidth, 64);
    EXPECT_DOUBLE_EQ(worker.performanceMaxSlowdown, 1.5);

    // A project's settings come over the file's, and its results carry its name.
    const Options large = Parse({"--config", config, "--project", "large", "part.js", "-e", "1"}, "");
    EXPECT_EQ(large.frameWidth, 1024);
    EXPECT_EQ(large.timeoutSeconds, 90);
    EXPECT_EQ(large.imageDefaults.maxDiffPixels, 40u);
    EXPECT_DOUBLE_EQ(large.imageDefaults.threshold, 0.25);
    ASSERT_EQ(large.reporters.size(), 1u);
    EXPECT_EQ(large.reporters[0].name, "tap");
    EXPECT_EQ(large.scripts.at(0).name, "[large] part.js");
    EXPECT_EQ(large.scripts.at(0).path, "part.js");
    EXPECT_EQ(large.scripts.at(1).name, "[large] -e");
    EXPECT_EQ(Parse({"--config", config, "--project", "quick", "part.js"}, "").timeoutSeconds, 5);
    EXPECT_DOUBLE_EQ(Parse({"--config", config, "--project", "quick", "part.js"}, "").performanceMaxSlowdown, 4);
    EXPECT_DOUBLE_EQ(Parse({"--config", config, "part.js"}, "").performanceMaxSlowdown, 2.5);
    // Without --project the projects change nothing.
    EXPECT_EQ(Parse({"--config", config, "part.js"}, "").frameWidth, 320);
}

TEST(ConfigFile, WhatItCannotTakeIsRefusedNamingTheFileAndTheKey)
{
    struct Case {
        const char* name;
        std::string text;
        std::string error; // after "PATH: "
    };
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
        {"not JSON", "{\"timeout\": 1,}", "not valid JSON"},
        {"not an object", "[1]", "expected an object of settings"},
    };
    for (const Case& row : cases) {
        ScratchFolder scratch;
        WriteFile(scratch.Path("kova.config.json"), row.text);
        const std::string prefix = scratch.Path("kova.config.json") + ": ";
        try {
            Parse({"part.js"}, scratch.Path(""));
            ADD_FAILURE() << row.name << ": taken";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(prefix + row.error, 0), 0u) << row.name << ": " << error.what();
        }
    }
    // --help still answers beside a broken file; a missing --config file or project is an error.
    ScratchFolder scratch;
    WriteFile(scratch.Path("kova.config.json"), "{");
    EXPECT_TRUE(Parse({"--help"}, scratch.Path("")).help);
    EXPECT_THROW(Parse({"--config", QString::fromStdString(scratch.Path("none.json")), "part.js"}, ""), UsageError);
    WriteFile(scratch.Path("kova.config.json"), R"({"projects": [{"name": "a"}]})");
    try {
        Parse({"--project", "b", "part.js"}, scratch.Path(""));
        ADD_FAILURE() << "an unknown project was taken";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("has no such project; its projects are a"), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace KovaScript
