/*
 * Finds out at run time which Assimp and which OpenGL renderer are in use. AssimpVersion runs the
 * scene loader with --version and reads the one line it prints through a pipe; DescribeRenderer
 * opens an offscreen context and asks GL. Both throw std::runtime_error when no usable answer
 * comes.
 */
#include "KovaViewer/RuntimeVersions.h"

#include "LoaderProcess.h"
#include "OffscreenContext.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace KovaViewer {

// Assimp is linked by the scene loader only, so the loader is asked.
std::string AssimpVersion()
{
    const std::string loader = SceneLoaderPath();
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the loader; the copy that adddup2 puts
    // on stdout survives the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot ask the scene loader its version: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char* const arguments[] = {const_cast<char*>(loader.c_str()), const_cast<char*>("--version"), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, loader.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never report the end of
    // the output.
    close(pipeEnds[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[256];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || text.size() > 4096)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Closed before the wait, so that a loader still writing gets a broken pipe instead of
    // blocking on a full one while we wait for it.
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0)
        throw std::runtime_error("cannot start the scene loader '" + loader + "': " + std::strerror(spawned));
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty() || text.find('\n') != std::string::npos)
        throw std::runtime_error("the scene loader '" + loader + "' did not give its version");
    return text;
}

RendererDescription DescribeRenderer()
{
    OffscreenContext context;
    context.MakeCurrent(1, 1);
    const auto text = [&context](GLenum name) {
        const GLubyte* value = context.Gl().GetString(name);
        if (!value)
            throw std::runtime_error("the renderer does not describe itself (glGetString failed)");
        // Copied, because the string belongs to GL and the context goes away when DescribeRenderer
        // returns.
        return std::string(reinterpret_cast<const char*>(value));
    };
    return {text(GL_RENDERER), text(GL_VERSION)};
}

} // namespace KovaViewer
