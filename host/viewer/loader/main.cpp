// kova-scene-loader FILE: opens one scene file (a regular file only), checks its header's counts
// (formats/), reads it with Assimp and writes its bodies or a refusal as plain data
// (SceneData.h) to file descriptor 3, for the viewer that started it. The viewer watches its
// time and memory and checks everything it sends, so this process may fail in any way.
//
//   kova-scene-loader part.obj 3>part.scene-data      # by hand, for a look at the data
//   kova-scene-loader --version                        # the Assimp version it reads with
//
// Exit status: 0 when the data (a scene or a refusal) is written, 64 for a wrong command line,
// 70 when it ran out of memory and could not even write that as a refusal, 74 when the data
// cannot be written.

#include "SceneExport.h"

#include <assimp/version.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kOutputDescriptor = 3;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%u.%u.%u\n", aiGetVersionMajor(), aiGetVersionMinor(), aiGetVersionPatch());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova-scene-loader FILE 3>DATA\n");
        return 64;
    }
    // A crash is reported to the viewer by its signal; a core file of it helps nobody.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    try {
        KovaViewer::DescriptorSink sink(kOutputDescriptor);
        KovaViewer::ExportSceneFile(argv[1], sink, [&] {
            sink.Flush();
#ifndef KOVA_LOADER_FREES_ON_EXIT
            // The viewer waits for this process to end; freeing a large scene's many small
            // allocations first would only make it wait longer.
            std::_Exit(0);
#endif
        });
        sink.Flush();
    } catch (const std::bad_alloc&) {
        // What was written of the scene is dropped for a refusal that says why; what is freed
        // by now leaves room for its few bytes. When even that fails, the exit status tells.
        try {
            if (::ftruncate(kOutputDescriptor, 0) == 0 && ::lseek(kOutputDescriptor, 0, SEEK_SET) == 0) {
                KovaViewer::DescriptorSink refusal(kOutputDescriptor);
                KovaViewer::WriteRefusal(KovaViewer::OutOfMemory("while writing the scene's data"), refusal);
                refusal.Flush();
                return 0;
            }
        } catch (const std::exception&) {
        }
        std::fprintf(stderr, "kova-scene-loader: ran out of memory (std::bad_alloc)\n");
        return 70;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kova-scene-loader: %s\n", error.what());
        return 74;
    }
    return 0;
}
