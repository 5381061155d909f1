#pragma once
// What kova-scene-loader gives up before it opens a scene: everything a parser does not need.
//
//   - no new privileges (a set-user-ID program it could run would run as the user);
//   - no core file, and few open files;
//   - a system call filter: reading, memory, threads, its own signals and writes to its
//     standard output, standard error and data descriptor only. No program is run, no socket
//     made, no other process started, traced or signalled, and nothing opened for writing. A
//     refused call ends the process with SIGSYS; just before, a line on standard error gives
//     the call's number (ForbiddenCallLine), for the viewer's report;
//   - where the kernel offers Landlock, files may be read only beneath the scene's folder (and
//     beneath the folder of the file the scene's path points to, when that is a link), and the
//     material files an OBJ scene names wherever they are (MaterialFilesNamed), and none may be
//     written, made or removed anywhere.
//
//     KovaViewer::EnterSandbox(argv[1]);   // throws std::runtime_error when it cannot
//     KovaViewer::ExportSceneFile(argv[1], sink);

#include <cstddef>
#include <string>
#include <vector>

namespace KovaViewer {

// The one descriptor besides standard output and error that the loader writes: its data.
constexpr int kLoaderDataDescriptor = 3;

// The start of the line the loader writes before a refused call ends it, followed by the
// call's number: "kova-scene-loader: forbidden system call 41".
constexpr char kForbiddenCallLine[] = "kova-scene-loader: forbidden system call ";

struct SandboxState {
    bool landlock = false;  // whether file access is limited as well
    int landlockAbi = 0;    // the kernel's Landlock ABI version; 0 without Landlock
};

// At most this many material files of a scene are let through outside its folder.
constexpr std::size_t kMaxMaterialFiles = 32;

// The material files an OBJ scene names (its "mtllib NAME" lines), as the parser opens them:
// NAME, the rest of the line, beneath the folder of scenePath as given, even when NAME starts
// with a slash. Only names ending in ".mtl" (in any case), each once, at most
// kMaxMaterialFiles; none for a scene whose name does not end in ".obj" (in any case) or that
// cannot be read as a regular file.
//
//     MaterialFilesNamed("parts/a.obj");   // {"parts/../paint/blue.mtl"} for "mtllib ../paint/blue.mtl"
std::vector<std::string> MaterialFilesNamed(const std::string& scenePath);

// Enters the sandbox for reading the scene file at scenePath. Throws std::runtime_error naming
// the step that failed; the process must then not go on to read the scene.
SandboxState EnterSandbox(const std::string& scenePath);

} // namespace KovaViewer
