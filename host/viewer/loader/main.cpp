// kova-scene-loader FILE: opens one scene file (a regular file only), checks its header's counts
// (formats/), reads it with Assimp and writes its bodies or a refusal as plain data
// (SceneData.h) to file descriptor 3, for the viewer that started it. The viewer watches its
// time and memory and checks everything it sends, so this process may fail in any way. Before
// it opens the file it enters its sandbox (Sandbox.h): a parser that a file turns against it
// can read little, write nothing but its data, and run nothing.
//
//   kova-scene-loader part.obj 3>part.scene-data      # by hand, for a look at the data
//   kova-scene-loader --version                        # the Assimp version it reads with
//
// Exit status: 0 when the data (a scene or a refusal) is written, 64 for a wrong command line,
// 70 when it ran out of memory and could not even write that as a refusal, 71 when it cannot
// enter its sandbox, 74 when the data cannot be written. A forbidden system call ends it with
// SIGSYS.
//
// Built with KOVA_LOADER_UNSANDBOXED (bench/ only, never installed), the same loader without its
// sandbox, for measuring what the sandbox costs.

#include "Sandbox.h"
#include "SceneExport.h"

#include <assimp/version.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>

#ifdef KOVA_LOADER_PROBES
#include <cerrno>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <thread>
#endif

namespace {

constexpr int kOutputDescriptor = KovaViewer::kLoaderDataDescriptor;

#ifdef KOVA_LOADER_PROBES
// The test build of the loader: once in its sandbox, it tries what KOVA_LOADER_PROBE names
// (execve, socket, fork, ptrace, write=PATH, read=PATH) before the scene. What the sandbox
// refuses by a signal never returns here; what it refuses by an error ends the loader with
// that error. "thread" starts and joins a thread, then reads the scene as usual.
void RunProbe()
{
    const char* probe = std::getenv("KOVA_LOADER_PROBE");
    if (probe == nullptr)
        return;
    const std::string what = probe;
    int result = -1;
    if (what == "execve") {
        char program[] = "/bin/true";
        char* arguments[] = {program, nullptr};
        result = ::execve(program, arguments, environ);
    } else if (what == "socket") {
        result = ::socket(AF_INET, SOCK_STREAM, 0);
    } else if (what == "fork") {
        result = ::fork();
        if (result == 0)
            ::_exit(0);
    } else if (what == "ptrace") {
        result = static_cast<int>(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
    } else if (what == "thread") {
        int answer = 0;
        std::thread([&] { answer = 42; }).join();
        if (answer == 42)
            return;
    } else if (what.compare(0, 6, "write=") == 0) {
        result = ::open(what.c_str() + 6, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (what.compare(0, 5, "read=") == 0) {
        result = ::open(what.c_str() + 5, O_RDONLY | O_CLOEXEC);
        char bytes[64];
        if (result >= 0 && ::read(result, bytes, sizeof bytes) < 0)
            result = -1;
    } else {
        std::fprintf(stderr, "kova-scene-loader: unknown probe '%s'\n", probe);
        std::exit(64);
    }
    if (result < 0) {
        std::fprintf(stderr, "kova-scene-loader: probe %s refused: %s\n", probe, std::strerror(errno));
        std::exit(75);
    }
    std::fprintf(stderr, "kova-scene-loader: probe %s was let through\n", probe);
    std::exit(76);
}
#endif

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
#ifndef KOVA_LOADER_UNSANDBOXED
    try {
        KovaViewer::EnterSandbox(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kova-scene-loader: %s\n", error.what());
        return 71;
    }
#endif
#ifdef KOVA_LOADER_PROBES
    RunProbe();
#endif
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
