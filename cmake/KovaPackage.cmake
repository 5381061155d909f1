# The Debian package: cpack -G DEB in the build folder gives kova-script_VERSION_ARCH.deb holding
# the install tree under /usr.

set(KOVA_PACKAGE_MAINTAINER "Kova script maintainers <kova-script@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kova-script)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kova")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${KOVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Headers and the CMake package go into the same package: a plug-in author needs kova-script to
# run the plug-in's scripts anyway.
set(CPACK_DEB_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# (The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.)
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kova-script runs ECMAScript test scripts against a headless 3D viewer
that renders with OpenGL through OSMesa and loads scenes from standard mesh
files. The Debug plug-in's commands check renderer counts, render timings, the
camera, rendering speed, highlighting and the scene graph.
.
The package also holds the host's interface headers and a CMake package
(find_package KovaScript, kova_add_script_tests) for building plug-ins and
running scripts from CTest.")
# Dependencies come from the libraries the binaries link; our own libraries are in the package
# and are looked up in their build folders. Libraries loaded with dlopen do not show up in the
# binaries and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(KOVA_PACKAGE_DLOPENED libosmesa6)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${KOVA_PACKAGE_DLOPENED}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
foreach(target IN LISTS KOVA_INSTALLED_LIBRARIES)
    if(TARGET ${target})
        get_target_property(directory ${target} BINARY_DIR)
        list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${directory})
    endif()
endforeach()

include(CPack)
