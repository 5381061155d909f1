# Install rules: cmake --install BUILD --prefix P gives
#
#   bin/kova-script                       finds what follows relative to its own file
#   lib/                                  the host libraries
#   lib/kova/                             kova-script's script engine library
#   lib/kova/plugins/                     the Debug plug-in (and any other plug-in built here)
#   libexec/kova/                         helper executables the libraries start
#   include/                              the host's interface headers, for plug-in authors
#   include/KovaPluginKit/                the plug-in kit (KovaScript::PluginKit), header-only
#   lib/cmake/KovaScript/                 find_package(KovaScript CONFIG)
#   share/kova-script/examples/, share/doc/kova-script/README.md
#
# (lib is CMAKE_INSTALL_LIBDIR, and so on.) Every RPATH is relative ($ORIGIN), so the tree works
# wherever it is installed or unpacked and nothing in it refers back to the build.

include(CMakePackageConfigHelpers)

# Targets later work may add join the install as they appear: list their names here.
set(KOVA_INSTALLED_LIBRARIES ZELCommandsInfra KovaCore ZELVizCore KovaViewer)
set(KOVA_INSTALLED_EXECUTABLES kova-script)
set(KOVA_INSTALLED_HELPERS kova-scene-loader)
get_property(KOVA_INSTALLED_PLUGINS GLOBAL PROPERTY KOVA_PLUGIN_TARGETS)

foreach(target IN LISTS KOVA_INSTALLED_LIBRARIES)
    if(TARGET ${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
            install(TARGETS ${target} EXPORT KovaScriptTargets
                    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
        endif()
    endif()
endforeach()

foreach(target IN LISTS KOVA_INSTALLED_PLUGINS)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVA_PLUGINS_TO_LIB}")
    install(TARGETS ${target} EXPORT KovaScriptTargets
            LIBRARY DESTINATION ${KOVA_INSTALL_PLUGINDIR} COMPONENT runtime)
endforeach()

foreach(target IN LISTS KOVA_INSTALLED_EXECUTABLES)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVA_BIN_TO_LIB}")
        install(TARGETS ${target} EXPORT KovaScriptTargets
                RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
endforeach()

if(TARGET KovaScriptEngine)
    set_target_properties(KovaScriptEngine PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVA_ENGINE_TO_LIB}")
    install(TARGETS KovaScriptEngine LIBRARY DESTINATION ${KOVA_INSTALL_ENGINEDIR} COMPONENT runtime)
endif()

foreach(target IN LISTS KOVA_INSTALLED_HELPERS)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVA_HELPERS_TO_LIB}")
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

# The examples as a user copies them: without the build's own CMakeLists.txt and without what a
# run left behind in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${KOVA_INSTALL_SHAREDIR}/examples COMPONENT runtime
        REGEX "/examples/CMakeLists\\.txt$" EXCLUDE
        PATTERN "scene-graph-latest.xml" EXCLUDE
        PATTERN "results.xml" EXCLUDE
        PATTERN "build*" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KOVA_INSTALL_DOCDIR} COMPONENT runtime)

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
