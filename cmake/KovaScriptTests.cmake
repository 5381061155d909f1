# kova_add_script_tests: one CTest test per kova-script test script.
# kova_discover_script_tests: one CTest test per test() of each script, found at build time.
#
#   kova_add_script_tests(SCRIPTS a.js b.js ...
#       [SCENE file]                  scene every script opens (default: the built-in demo scene)
#       [PLUGINS target-or-path ...]  plug-ins to load instead of the default Debug plug-in; name
#                                     KovaScript::KovaDebugScriptStrongCommands too to keep it
#       [ARGS option ...]             further kova-script options, given after the others and
#                                     before the script (ARGS --retries 2 --size 320x240)
#       [PREFIX name]                 put before each test's name
#       [LABELS label ...]            CTest labels of every test
#       [TIMEOUT seconds]             passes --timeout to kova-script; CTest waits 60 s longer,
#                                     so that kova-script can still write its results
#       [WORKING_DIRECTORY dir])      where the scripts run (default: the current binary folder)
#
# A test is named PREFIX followed by the script's path relative to the current source folder
# without ".js" (a script elsewhere: its file name), and passes when kova-script exits with 0.
# Relative SCRIPTS, SCENE and PLUGINS paths are taken from the current source folder; each script
# must exist when the project is configured. kova-script is given --root with the current source
# folder (for a script elsewhere, the script's own folder), so that a script's results land in
# kova-results/ under the working directory by the same path as its name; ARGS --root DIR
# replaces it.
#
#   kova_discover_script_tests(SCRIPTS a.js b.js ... [the same keywords]
#       [DISCOVERY_TIMEOUT seconds])  the longest the listing of one script may take (default 60)
#
# adds, for each test("TEST", ...) of a script, the test "PREFIX SCRIPT › TEST" (SCRIPT named as
# above, without a space after PREFIX), which runs kova-script with the same options and -g with a
# regular expression matching exactly that test's title, so that `ctest -R` picks single tests and
# `ctest --output-junit` has one case per test. A test that only a test.skip (or the like) keeps
# from running shows as skipped. A script without any test() call, or one whose listing fails, is
# one test for the whole script, named as kova_add_script_tests names it (so its failure shows
# when CTest runs it). The tests are found by `kova-script --list-tests`, run by a target that is
# built with everything (ALL) whenever a script, a plug-in or kova-script changes; CTest then sees
# them through a file that the directory's TEST_INCLUDE_FILES names. Until that target is built,
# one test named PREFIX followed by "NOT_BUILT" fails in their place.
#
# Both run KovaScript::kova-script, which find_package(KovaScript) imports and the project's own
# build defines, so that the same call works in both.

set(_KOVA_SCRIPT_TESTS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The target of this build behind `target` (itself, or what an alias names), in `result`; empty
# for an imported one.
function(_kova_built_target target result)
    get_target_property(aliased "${target}" ALIASED_TARGET)
    if(aliased)
        set(target "${aliased}")
    endif()
    get_target_property(imported "${target}" IMPORTED)
    if(imported)
        set(${result} "" PARENT_SCOPE)
    else()
        set(${result} "${target}" PARENT_SCOPE)
    endif()
endfunction()

# Reads the arguments of `function` (kova_add_script_tests or kova_discover_script_tests) into
# variables of the caller: _kova_options (kova-script's options from the keywords), _kova_args
# (ARGS, which come after the root, so that ARGS --root DIR wins), _kova_directory,
# _kova_ctest_timeout (empty: CTest's own), _kova_labels, _kova_discovery_timeout, _kova_depends
# (what the listing depends on), and per script _kova_paths, _kova_names and _kova_roots.
function(_kova_script_test_arguments function)
    set(single SCENE PREFIX TIMEOUT WORKING_DIRECTORY)
    if(function STREQUAL "kova_discover_script_tests")
        list(APPEND single DISCOVERY_TIMEOUT)
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "${single}" "SCRIPTS;PLUGINS;LABELS;ARGS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${function}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "${function}: no value given for ${arg_KEYWORDS_MISSING_VALUES}")
    endif()
    if(NOT arg_SCRIPTS)
        message(FATAL_ERROR "${function}: no SCRIPTS given")
    endif()
    if(NOT TARGET KovaScript::kova-script)
        message(FATAL_ERROR "${function}: there is no KovaScript::kova-script target; "
                            "call find_package(KovaScript) first")
    endif()

    set(options)
    # The listing runs again when kova-script, a plug-in built here, the scene or a script changes.
    # An installed plug-in or a plug-in's path counts when it exists as the project is configured.
    set(depends "$<TARGET_FILE:KovaScript::kova-script>")
    _kova_built_target(KovaScript::kova-script built)
    list(APPEND depends ${built})
    if(DEFINED arg_SCENE)
        get_filename_component(scene "${arg_SCENE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND options --scene "${scene}")
        if(EXISTS "${scene}")
            list(APPEND depends "${scene}")
        endif()
    endif()
    foreach(plugin IN LISTS arg_PLUGINS)
        if(TARGET "${plugin}")
            list(APPEND options --plugin "$<TARGET_FILE:${plugin}>")
            _kova_built_target("${plugin}" built)
            if(built)
                list(APPEND depends ${built} "$<TARGET_FILE:${plugin}>")
            else()
                get_target_property(location "${plugin}" LOCATION)
                if(location AND EXISTS "${location}")
                    list(APPEND depends "${location}")
                endif()
            endif()
        else()
            get_filename_component(path "${plugin}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND options --plugin "${path}")
            if(EXISTS "${path}")
                list(APPEND depends "${path}")
            endif()
        endif()
    endforeach()
    set(ctest_timeout)
    if(DEFINED arg_TIMEOUT)
        if(NOT arg_TIMEOUT MATCHES "^[0-9]+$" OR arg_TIMEOUT EQUAL 0)
            message(FATAL_ERROR "${function}: TIMEOUT expects a whole number of seconds above 0, "
                                "got '${arg_TIMEOUT}'")
        endif()
        list(APPEND options --timeout ${arg_TIMEOUT})
        math(EXPR ctest_timeout "${arg_TIMEOUT} + 60")
    endif()
    set(discovery_timeout 60)
    if(DEFINED arg_DISCOVERY_TIMEOUT)
        if(NOT arg_DISCOVERY_TIMEOUT MATCHES "^[0-9]+$" OR arg_DISCOVERY_TIMEOUT EQUAL 0)
            message(FATAL_ERROR "${function}: DISCOVERY_TIMEOUT expects a whole number of seconds above 0, "
                                "got '${arg_DISCOVERY_TIMEOUT}'")
        endif()
        set(discovery_timeout ${arg_DISCOVERY_TIMEOUT})
    endif()
    if(DEFINED arg_WORKING_DIRECTORY)
        get_filename_component(directory "${arg_WORKING_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    else()
        set(directory "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    file(MAKE_DIRECTORY "${directory}")

    set(paths)
    set(names)
    set(roots)
    foreach(script IN LISTS arg_SCRIPTS)
        get_filename_component(path "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        # Also catches a misspelt keyword, which would otherwise be taken for a script.
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "${function}: there is no script '${script}' (looked for ${path})")
        endif()
        file(RELATIVE_PATH name "${CMAKE_CURRENT_SOURCE_DIR}" "${path}")
        set(root "${CMAKE_CURRENT_SOURCE_DIR}")
        if(name MATCHES "^\\.\\./")
            get_filename_component(name "${path}" NAME)
            get_filename_component(root "${path}" DIRECTORY)
        endif()
        string(REGEX REPLACE "\\.js$" "" name "${name}")
        set(name "${arg_PREFIX}${name}")
        if(TEST "${name}" OR name IN_LIST names)
            message(FATAL_ERROR "${function}: a test named '${name}' exists already (from ${script}); "
                                "give another PREFIX")
        endif()
        list(APPEND paths "${path}")
        list(APPEND names "${name}")
        list(APPEND roots "${root}")
        list(APPEND depends "${path}")
    endforeach()

    set(args ${arg_ARGS})
    foreach(variable options args directory ctest_timeout discovery_timeout depends paths names roots)
        set(_kova_${variable} "${${variable}}" PARENT_SCOPE)
    endforeach()
    set(_kova_labels "${arg_LABELS}" PARENT_SCOPE)
    set(_kova_prefix "${arg_PREFIX}" PARENT_SCOPE)
endfunction()

function(kova_add_script_tests)
    _kova_script_test_arguments(kova_add_script_tests ${ARGN})
    foreach(path name root IN ZIP_LISTS _kova_paths _kova_names _kova_roots)
        add_test(NAME "${name}"
                 COMMAND "$<TARGET_FILE:KovaScript::kova-script>" ${_kova_options} --root "${root}" --keep-other-results ${_kova_args} "${path}"
                 WORKING_DIRECTORY "${_kova_directory}")
        if(_kova_labels)
            set_property(TEST "${name}" PROPERTY LABELS ${_kova_labels})
        endif()
        if(_kova_ctest_timeout)
            set_property(TEST "${name}" PROPERTY TIMEOUT ${_kova_ctest_timeout})
        endif()
    endforeach()
endfunction()

function(kova_discover_script_tests)
    _kova_script_test_arguments(kova_discover_script_tests ${ARGN})
    # One listing target and one generated file per call.
    get_property(count GLOBAL PROPERTY _KOVA_DISCOVERY_COUNT)
    if(NOT count)
        set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY _KOVA_DISCOVERY_COUNT ${count})
    set(stem "${CMAKE_CURRENT_BINARY_DIR}/kova_script_tests_${count}")
    set(target "kova_discover_script_tests_${count}")

    # The discovery's settings, written as CMake code it reads; bracket arguments keep every
    # character of a path or an option as it is.
    set(settings "")
    foreach(variable options args directory ctest_timeout labels paths names roots prefix)
        string(APPEND settings "set(KOVA_${variable} [==[${_kova_${variable}}]==])\n")
    endforeach()
    string(APPEND settings "set(KOVA_executable [==[$<TARGET_FILE:KovaScript::kova-script>]==])\n")
    string(APPEND settings "set(KOVA_discovery_timeout ${_kova_discovery_timeout})\n")
    string(APPEND settings "set(KOVA_output [==[${stem}_tests.cmake]==])\n")
    file(GENERATE OUTPUT "${stem}_settings.cmake" CONTENT "${settings}")

    add_custom_command(
        OUTPUT "${stem}_tests.cmake"
        COMMAND "${CMAKE_COMMAND}" -D "KOVA_SETTINGS=${stem}_settings.cmake"
                -P "${_KOVA_SCRIPT_TESTS_DIR}/KovaDiscoverScriptTests.cmake"
        DEPENDS ${_kova_depends} "${stem}_settings.cmake" "${_KOVA_SCRIPT_TESTS_DIR}/KovaDiscoverScriptTests.cmake"
        WORKING_DIRECTORY "${_kova_directory}"
        COMMENT "Listing the tests of ${_kova_names}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${stem}_tests.cmake")

    file(WRITE "${stem}_include.cmake"
         "if(EXISTS [==[${stem}_tests.cmake]==])\n"
         "    include([==[${stem}_tests.cmake]==])\n"
         "else()\n"
         "    add_test([==[${_kova_prefix}NOT_BUILT]==] [==[${_kova_prefix}NOT_BUILT]==])\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${stem}_include.cmake")
endfunction()
