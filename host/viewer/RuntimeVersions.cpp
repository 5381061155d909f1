#include "KovaViewer/RuntimeVersions.h"

#include "OffscreenContext.h"

#include <GL/gl.h>
#include <assimp/version.h>

#include <stdexcept>
#include <string>

namespace KovaViewer {

std::string AssimpVersion()
{
    return std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
           std::to_string(aiGetVersionPatch());
}

RendererDescription DescribeRenderer()
{
    OffscreenContext context;
    context.MakeCurrent(1, 1);
    const auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        if (!value)
            throw std::runtime_error("the renderer does not describe itself (glGetString failed)");
        return std::string(reinterpret_cast<const char*>(value));
    };
    return {text(GL_RENDERER), text(GL_VERSION)};
}

} // namespace KovaViewer
