# Install rules: cmake --install BUILD --prefix P gives
#
#   bin/kova-script                       finds what follows relative to its own file
#   lib/kova/libs/                        the host libraries and kova-script's script engine library
#   lib/kova/plugins/                     the Debug plug-in (and any other plug-in built here)
#   libexec/kova/                         helper executables the libraries start
#   include/                              the host's interface headers, for plug-in authors
#   include/KovaPluginKit/                the plug-in kit (KovaScript::PluginKit), header-only
#   lib/cmake/KovaScript/                 find_package(KovaScript CONFIG)
#   share/kova-script/examples/, share/doc/kova-script/ (README.md, copyright, changelog.gz)
#   share/man/man1/kova-script.1.gz       made from kova-script --help (man/)
#   share/bash-completion/completions/kova-script
#
# (lib is CMAKE_INSTALL_LIBDIR, and so on.) Every RPATH is relative ($ORIGIN), so the tree works
# wherever it is installed or unpacked and nothing in it refers back to the build.

include(CMakePackageConfigHelpers)

# An RPATH of one folder relative to the file's own ("." is the file's folder itself).
function(kova_origin_rpath target relative)
    if(relative STREQUAL ".")
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    else()
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${relative}")
    endif()
endfunction()

# Targets later work may add join the install as they appear: list their names here.
set(KOVA_INSTALLED_LIBRARIES ZELCommandsInfra KovaCore ZELVizCore KovaViewer)
set(KOVA_INSTALLED_EXECUTABLES kova-script)
set(KOVA_INSTALLED_HELPERS kova-scene-loader)
get_property(KOVA_INSTALLED_PLUGINS GLOBAL PROPERTY KOVA_PLUGIN_TARGETS)

foreach(target IN LISTS KOVA_INSTALLED_LIBRARIES)
    if(TARGET ${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            kova_origin_rpath(${target} .)
            install(TARGETS ${target} EXPORT KovaScriptTargets
                    LIBRARY DESTINATION ${KOVA_INSTALL_LIBDIR} COMPONENT runtime)
        endif()
    endif()
endforeach()

foreach(target IN LISTS KOVA_INSTALLED_PLUGINS)
    kova_origin_rpath(${target} ${KOVA_PLUGINS_TO_LIB})
    install(TARGETS ${target} EXPORT KovaScriptTargets
            LIBRARY DESTINATION ${KOVA_INSTALL_PLUGINDIR} COMPONENT runtime)
endforeach()

foreach(target IN LISTS KOVA_INSTALLED_EXECUTABLES)
    if(TARGET ${target})
        kova_origin_rpath(${target} ${KOVA_BIN_TO_LIB})
        install(TARGETS ${target} EXPORT KovaScriptTargets
                RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
endforeach()

if(TARGET KovaScriptEngine)
    kova_origin_rpath(KovaScriptEngine ${KOVA_ENGINE_TO_LIB})
    install(TARGETS KovaScriptEngine LIBRARY DESTINATION ${KOVA_INSTALL_ENGINEDIR} COMPONENT runtime)
endif()

foreach(target IN LISTS KOVA_INSTALLED_HELPERS)
    if(TARGET ${target})
        kova_origin_rpath(${target} ${KOVA_HELPERS_TO_LIB})
        install(TARGETS ${target} RUNTIME DESTINATION ${KOVA_INSTALL_HELPERDIR} COMPONENT runtime)
    endif()
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(EXISTS ${PROJECT_SOURCE_DIR}/host/viewer/include)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/viewer/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            COMPONENT development)
endif()
# The plug-in kit: the property helpers of properties/, which our own commands declare themselves
# with.
install(TARGETS KovaPluginKit EXPORT KovaScriptTargets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/properties/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/KovaPluginKit
        COMPONENT development FILES_MATCHING PATTERN "*.h")

# The examples as a user copies them: without the build's own CMakeLists.txt, the version
# control's files and what a run left behind in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${KOVA_INSTALL_SHAREDIR}/examples COMPONENT runtime
        REGEX "/examples/CMakeLists\\.txt$" EXCLUDE
        PATTERN ".git*" EXCLUDE
        PATTERN "scene-graph-latest.xml" EXCLUDE
        PATTERN "results.xml" EXCLUDE
        PATTERN "build*" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KOVA_INSTALL_DOCDIR} COMPONENT runtime)

# kova-script(1), made from its --help (man/), and its bash completion.
install(FILES ${KOVA_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/completion/kova-script
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)

# The copyright (in Debian's machine-readable form) and the change log, compressed as Debian
# wants it; both are also what a user of an installed tree looks for beside the README.
find_program(KOVA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/cmake/package/changelog
            -DOUTPUT=${PROJECT_BINARY_DIR}/changelog.gz -DGZIP=${KOVA_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/KovaGzip.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package/changelog
    VERBATIM)
add_custom_target(kova-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${KOVA_INSTALL_DOCDIR} COMPONENT runtime)

# The CMake package.
install(EXPORT KovaScriptTargets NAMESPACE KovaScript:: DESTINATION ${KOVA_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KovaScriptConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KovaScriptConfig.cmake
    INSTALL_DESTINATION ${KOVA_INSTALL_CMAKEDIR}
    PATH_VARS KOVA_INSTALL_PLUGINDIR CMAKE_INSTALL_INCLUDEDIR KOVA_INSTALL_SHAREDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KovaScriptConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/KovaScriptConfig.cmake
    ${PROJECT_BINARY_DIR}/KovaScriptConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/KovaScriptTests.cmake
    ${PROJECT_SOURCE_DIR}/cmake/KovaDiscoverScriptTests.cmake
    DESTINATION ${KOVA_INSTALL_CMAKEDIR} COMPONENT development)
