// Where baselines live under a path template, and the renderer's key that a template can hold.

#include "snapshot/Png.h"
#include "snapshot/SnapshotCheck.h"
#include "snapshot/SnapshotPathTemplate.h"

#include "SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Kova::Snapshot;
using namespace KovaSnapshotTest;
using KovaTest::ScratchFolder;

// Checks how a path template and a SnapshotContext become the path of a baseline, which templates
// are refused, and how a renderer's name and version text shrink to a short key. The first two
// tests run BaselinePath, ValidateSnapshotPathTemplate and RendererKey over tables of strings. The
// last one follows a template with {renderer} through real checks in a scratch folder: a recording
// check returns its files, WriteSnapshotFiles puts them on disk, and a later check with the same
// key finds them.
TEST(SnapshotPathTemplate, ExpandsEveryPlaceholderAndTheDefaultIsBesideTheScript)
{
    struct Case {
        const char* name;
        std::string pathTemplate;
        std::string script;
        std::string expected;
    };
    // A script without a folder must not gain a leading slash, which would move its baselines to
    // the root, and a script at the root must keep its one slash. The row with {platform} expects
    // "linux", so the table holds on that platform.
    const Case cases[] = {
        {"default, script in a folder", kDefaultSnapshotPathTemplate, "tests/part.js", "tests/part.js.snapshots/v.png"},
        {"default, script in the current folder", kDefaultSnapshotPathTemplate, "part.js", "part.js.snapshots/v.png"},
        {"default, absolute script", kDefaultSnapshotPathTemplate, "/src/part.js", "/src/part.js.snapshots/v.png"},
        {"default, script at the root", kDefaultSnapshotPathTemplate, "/part.js", "/part.js.snapshots/v.png"},
        {"empty is the default", "", "tests/part.js", "tests/part.js.snapshots/v.png"},
        {"every placeholder", "/b/{platform}/{renderer}/{scriptDir}/{scriptName}-{name}.{ext}", "t/p.js",
         "/b/linux/llvmpipe-mesa-22.3/t/p.js-v.png"},
        {"renderer in the snapshots folder", "{scriptDir}/{scriptName}.snapshots/{renderer}/{name}.{ext}",
         "t/p.js", "t/p.js.snapshots/llvmpipe-mesa-22.3/v.png"},
    };
    for (const Case& row : cases) {
        const SnapshotContext context{row.script, "out", UpdateMode::None, row.pathTemplate, "llvmpipe-mesa-22.3"};
        EXPECT_EQ(BaselinePath(context, "v", "png"), row.expected) << row.name;
    }

    // A project's baselines apart; outside a project "{project}/" is nothing.
    const struct {
        std::string pathTemplate;
        std::string project;
        std::string expected;
    } projects[] = {
        {"{scriptDir}/{scriptName}.snapshots/{project}/{name}.{ext}", "large", "t/p.js.snapshots/large/v.png"},
        {"{scriptDir}/{scriptName}.snapshots/{project}/{name}.{ext}", "", "t/p.js.snapshots/v.png"},
        {"{project}/{scriptDir}/{name}.{ext}", "", "t/v.png"},
        {"{scriptDir}/{name}-{project}.{ext}", "large", "t/v-large.png"},
        {"{scriptDir}/{name}-{project}.{ext}", "", "t/v-.png"},
    };
    for (const auto& row : projects) {
        // An empty project takes the slash right after it along: "snapshots/{project}/{name}"
        // becomes "snapshots/v". Where no slash follows, just the placeholder goes, so
        // "{name}-{project}.{ext}" becomes "v-.png".
        const SnapshotContext context{"t/p.js", "out", UpdateMode::None, row.pathTemplate, "", "", row.project};
        EXPECT_EQ(BaselinePath(context, "v", "png"), row.expected) << row.pathTemplate << " in '" << row.project << "'";
    }

    // In "{name.{ext}" the second '{' comes before any '}', so the first counts as unclosed and
    // not as a placeholder with an odd name. {name} and {ext} are required because without them
    // different snapshots of one script, or an image and a text of the same name, would share a
    // path.
    const std::pair<std::string, std::string> faults[] = {
        {"{scriptDir}/{nme}.{ext}", "unknown placeholder {nme}"},
        {"{scriptDir}/{name.{ext}", "'{' without its '}'"},
        {"{scriptDir}/name}.{ext}", "'}' without its '{'"},
        {"{scriptDir}/baseline.{ext}", "needs {name} and {ext}"},
        {"{scriptDir}/{name}.png", "needs {name} and {ext}"},
    };
    for (const auto& [pathTemplate, fault] : faults) {
        try {
            ValidateSnapshotPathTemplate(pathTemplate);
            ADD_FAILURE() << pathTemplate << " was taken";
        } catch (const std::invalid_argument& error) {
            // The template stands in quotes before the fault, so the reader sees which one is
            // meant; what comes before it in the message is left open.
            EXPECT_NE(std::string(error.what()).find("'" + pathTemplate + "': " + fault), std::string::npos)
                << error.what();
        }
    }
    // A template that needs the renderer refuses to guess it.
    EXPECT_THROW(BaselinePath({"t.js", "out", UpdateMode::None, "{renderer}/{name}.{ext}", ""}, "v", "png"),
                 std::runtime_error);
}

TEST(SnapshotPathTemplate, RendererKeyIsShortAndStable)
{
    struct Case {
        const char* renderer;
        const char* version;
        const char* key;
    };
    // The rows show the first word of the renderer in lower case, then "mesa-" with major and
    // minor version if the version text names Mesa, or else "gl-" with its leading number. "Mesa
    // 24.0.9-0ubuntu1" gives "mesa-24.0": patch level and package suffix stay out, so a patch
    // update keeps its baselines.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", "llvmpipe-mesa-22.3"},
        {"llvmpipe (LLVM 17.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 24.0.9-0ubuntu1", "llvmpipe-mesa-24.0"},
        {"softpipe", "3.3 (Compatibility Profile) Mesa 23.1.0-devel (git-1234)", "softpipe-mesa-23.1"},
        {"Mesa Intel(R) UHD Graphics", "4.6 Mesa 22.3.6", "mesa-mesa-22.3"},
        {"SwiftShader Device", "4.5", "swiftshader-gl-4.5"},
        {"", "", "unknown"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(RendererKey(row.renderer, row.version), row.key) << row.renderer << " / " << row.version;
}

// Two renderers keep a baseline each: one that another renderer recorded is neither found nor
// replaced by a run on this one.
TEST(SnapshotPathTemplate, ARendererTemplateWritesAndFindsPerRendererBaselines)
{
    ScratchFolder folder;
    const std::string pathTemplate = "{scriptDir}/{scriptName}.snapshots/{renderer}/{name}.{ext}";
    const auto context = [&](UpdateMode update, const std::string& renderer) {
        return SnapshotContext{folder.Path("t.js"), folder.Path("out"), update, pathTemplate, renderer};
    };
    // The two greys lie 210 levels apart in every pixel, far enough that neither passes for the
    // other under the default options.
    const Image dark = Filled(6, 6, {20, 20, 20, 255});
    const Image light = Filled(6, 6, {230, 230, 230, 255});

    const SnapshotOutcome first = CheckImageSnapshot(context(UpdateMode::All, "llvmpipe-mesa-22.3"), "v", dark, {});
    ASSERT_EQ(first.updatedBaselines, std::vector<std::string>{folder.Path("t.js.snapshots/llvmpipe-mesa-22.3/v.png")});
    WriteSnapshotFiles(first);

    // Another renderer has no baseline yet, and draws differently.
    const SnapshotOutcome other = CheckImageSnapshot(context(UpdateMode::None, "llvmpipe-mesa-24.0"), "v", light, {});
    EXPECT_FALSE(other.passed);
    // A mismatch would fail as well; the text shows that the other renderer's baseline was not
    // even compared.
    EXPECT_NE(other.message.find("no baseline v.png yet"), std::string::npos) << other.message;
    // Missing mode records here although v.png exists under the 22.3 key, because a baseline
    // counts as present only at the path the template gives.
    const SnapshotOutcome recorded = CheckImageSnapshot(context(UpdateMode::Missing, "llvmpipe-mesa-24.0"), "v", light, {});
    ASSERT_EQ(recorded.updatedBaselines,
              std::vector<std::string>{folder.Path("t.js.snapshots/llvmpipe-mesa-24.0/v.png")});
    WriteSnapshotFiles(recorded);

    // Each renderer now passes against its own, and fails against the other's image.
    EXPECT_TRUE(CheckImageSnapshot(context(UpdateMode::None, "llvmpipe-mesa-22.3"), "v", dark, {}).passed);
    EXPECT_TRUE(CheckImageSnapshot(context(UpdateMode::None, "llvmpipe-mesa-24.0"), "v", light, {}).passed);
    EXPECT_FALSE(CheckImageSnapshot(context(UpdateMode::None, "llvmpipe-mesa-22.3"), "v", light, {}).passed);
    // No check fell back to the path without the renderer's folder.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("t.js.snapshots/v.png")));
    // The files a check claims follow the template too.
    EXPECT_EQ(SnapshotFilePaths(context(UpdateMode::None, "x"), "v", "png").front(),
              folder.Path("t.js.snapshots/x/v.png"));
}

} // namespace
