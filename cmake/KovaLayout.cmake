# Where things go when installed, and the build-tree layout that mirrors it where kova-script
# looks for its plug-in.
#
# Installed, kova-script finds the Debug plug-in and the libraries relative to its own file, so
# the tree works wherever it is installed or unpacked; the build tree keeps the plug-in at the
# same place relative to runner/kova-script, so one relative path serves both.

# The host libraries are ours alone: they have no stable interface for other packages to link,
# so they live in a folder of their own with kova-script's script engine library, two levels
# below lib (a library directly in a folder of lib is taken for a public one: the package
# generator would then have the package run ldconfig).
set(KOVA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kova/libs)
set(KOVA_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/kova/plugins)
set(KOVA_INSTALL_ENGINEDIR ${KOVA_INSTALL_LIBDIR})
set(KOVA_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/kova)
set(KOVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KovaScript)
set(KOVA_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/kova-script)
set(KOVA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kova-script)

# The relative path from one installed folder to another (both relative to the prefix, or
# absolute).
function(kova_relative_path out from to)
    foreach(name from to)
        if(IS_ABSOLUTE "${${name}}")
            set(${name}_full "${${name}}")
        else()
            set(${name}_full "/kova-prefix/${${name}}")
        endif()
    endforeach()
    file(RELATIVE_PATH relative "${from_full}" "${to_full}")
    string(REGEX REPLACE "/+$" "" relative "${relative}")
    if(relative STREQUAL "")
        set(relative ".")
    endif()
    set(${out} "${relative}" PARENT_SCOPE)
endfunction()

kova_relative_path(KOVA_BIN_TO_LIB ${CMAKE_INSTALL_BINDIR} ${KOVA_INSTALL_LIBDIR})
kova_relative_path(KOVA_BIN_TO_PLUGINS ${CMAKE_INSTALL_BINDIR} ${KOVA_INSTALL_PLUGINDIR})
kova_relative_path(KOVA_PLUGINS_TO_LIB ${KOVA_INSTALL_PLUGINDIR} ${KOVA_INSTALL_LIBDIR})
kova_relative_path(KOVA_BIN_TO_ENGINE ${CMAKE_INSTALL_BINDIR} ${KOVA_INSTALL_ENGINEDIR})
kova_relative_path(KOVA_ENGINE_TO_LIB ${KOVA_INSTALL_ENGINEDIR} ${KOVA_INSTALL_LIBDIR})
kova_relative_path(KOVA_HELPERS_TO_LIB ${KOVA_INSTALL_HELPERDIR} ${KOVA_INSTALL_LIBDIR})
# libKovaViewer finds its helper executables through this one (lib/x86_64-linux-gnu/kova/libs
# under a /usr prefix is four folders below the prefix, lib/kova/libs three).
kova_relative_path(KOVA_LIB_TO_HELPERS ${KOVA_INSTALL_LIBDIR} ${KOVA_INSTALL_HELPERDIR})

# runner/kova-script finds the build tree's plug-in and its script engine library through the
# same relative paths as installed.
get_filename_component(KOVA_BUILD_PLUGINDIR "${PROJECT_BINARY_DIR}/runner/${KOVA_BIN_TO_PLUGINS}" ABSOLUTE)
get_filename_component(KOVA_BUILD_ENGINEDIR "${PROJECT_BINARY_DIR}/runner/${KOVA_BIN_TO_ENGINE}" ABSOLUTE)

# Debug information and __FILE__ name files relative to the source and build folders, so that
# no installed file refers back to the trees it was built in. (The later map wins with GCC, the
# longer one with Clang: either way a build folder inside the source folder maps as the build.)
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

# A plug-in library: built into the plug-in folder of the build tree, installed into that of the
# installed tree (see KovaInstall.cmake).
function(kova_plugin target)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KOVA_BUILD_PLUGINDIR})
    set_property(GLOBAL APPEND PROPERTY KOVA_PLUGIN_TARGETS ${target})
endfunction()
