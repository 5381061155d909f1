#include "SceneSources.h"

#include "LoaderProcess.h"
#include "SceneData.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace KovaViewer {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    // The name as it is, but on one line: a line feed in it must not start a second message.
    throw std::runtime_error("cannot load scene '" + EscapedForOneLine(path) + "': " + reason);
}

} // namespace

std::vector<Body> LoadMeshFile(const std::string& path, const LoadLimits& limits)
{
    // Each step throws its reason without the file's name; every reason becomes one line. The
    // file is opened, checked and parsed in the loader process, under its limits.
    try {
        const LoaderData data = RunSceneLoader(path, limits);
        try {
            return BodiesFromSceneData(data.Bytes(), data.Size());
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(error.what() + data.OutputNote());
        }
    } catch (const std::bad_alloc&) {
        Fail(path, "not enough memory for its bodies");
    } catch (const std::exception& error) {
        Fail(path, error.what());
    }
}

} // namespace KovaViewer
