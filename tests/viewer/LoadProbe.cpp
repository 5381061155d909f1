// viewer_load_probe FILE: opens FILE in a viewer session and prints its number of bodies, or
// the load's error (exit status 1). The installed-layout test runs it against a copy of the
// viewer library, to see which loader the library finds.

#include "KovaViewer/ViewerSession.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_load_probe FILE\n");
        return 2;
    }
    try {
        auto session = KovaViewer::ViewerSession::Create(64, 48);
        session->LoadScene(argv[1]);
        std::printf("%zu\n", session->BodyCount());
    } catch (const std::runtime_error& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}
