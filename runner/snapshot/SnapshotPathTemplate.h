#pragma once
// Where a snapshot's baseline lives, as a template of placeholders:
//
//   {scriptDir}   the folder of the script as given ("tests"; nothing for a script in the current one)
//   {scriptName}  the script's file name ("part.js")
//   {name}        the snapshot's name ("front")
//   {ext}         the check's extension ("png", "xml", "counts.json", "json")
//   {renderer}    the renderer that drew, as RendererKey gives it ("llvmpipe-mesa-22.3")
//   {platform}    the operating system ("linux")
//   {project}     the config file's project the script runs in ("large"; nothing outside one)
//
//   ExpandSnapshotPathTemplate("{scriptDir}/{scriptName}.snapshots/{renderer}/{name}.{ext}",
//                              {"tests", "part.js", "front", "png", "llvmpipe-mesa-22.3", "linux"})
//     -> "tests/part.js.snapshots/llvmpipe-mesa-22.3/front.png"

#include <string>

namespace Kova::Snapshot {

// "{scriptDir}/{scriptName}.snapshots/{name}.{ext}": the baselines of tests/part.js in
// tests/part.js.snapshots/.
extern const char* const kDefaultSnapshotPathTemplate;

struct SnapshotPathValues {
    std::string scriptDir;
    std::string scriptName;
    std::string name;
    std::string ext;
    std::string renderer;
    std::string platform;
    std::string project = {};
};

// Throws std::invalid_argument naming the template and the fault: a placeholder that is not one
// of the above, a '{' or '}' without its pair, or no {name} or no {ext} (two snapshots, or two
// checks of one name, would share a file).
void ValidateSnapshotPathTemplate(const std::string& pathTemplate);

// Whether the template holds {placeholder} ("renderer").
bool UsesPlaceholder(const std::string& pathTemplate, const std::string& placeholder);

// The template with every placeholder replaced; "{scriptDir}/" gives nothing for a script without
// a folder, so that the default template gives "part.js.snapshots/front.png" for "part.js", and
// "{project}/" nothing outside a project.
// Validates the template first.
std::string ExpandSnapshotPathTemplate(const std::string& pathTemplate, const SnapshotPathValues& values);

// A short key of a renderer that stays the same across runs on one machine and changes with the
// renderer or its Mesa release: the first word of GL_RENDERER and the major and minor version of
// Mesa in GL_VERSION, lower case, letters, digits, '.' and '-' only:
//   ("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6") -> "llvmpipe-mesa-22.3"
// Without Mesa in GL_VERSION, its own leading version: ("softpipe", "3.3") -> "softpipe-gl-3.3".
std::string RendererKey(const std::string& glRenderer, const std::string& glVersion);

// "linux", "windows" or "macos".
std::string PlatformKey();

} // namespace Kova::Snapshot
