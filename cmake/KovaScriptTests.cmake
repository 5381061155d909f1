# kova_add_script_tests: one CTest test per kova-script test script.
#
#   kova_add_script_tests(SCRIPTS a.js b.js ...
#       [SCENE file]                  scene every script opens (default: the built-in demo scene)
#       [PLUGINS target-or-path ...]  plug-ins to load instead of the default Debug plug-in; name
#                                     KovaScript::KovaDebugScriptStrongCommands too to keep it
#       [PREFIX name]                 put before each test's name
#       [LABELS label ...]            CTest labels of every test
#       [TIMEOUT seconds]             passes --timeout to kova-script; CTest waits 60 s longer,
#                                     so that kova-script can still write its results
#       [WORKING_DIRECTORY dir])      where the scripts run (default: the current binary folder)
#
# A test is named PREFIX followed by the script's path relative to the current source folder
# without ".js" (a script elsewhere: its file name), and passes when kova-script exits with 0.
# Relative SCRIPTS, SCENE and PLUGINS paths are taken from the current source folder; each script
# must exist when the project is configured.
#
# It runs KovaScript::kova-script, which find_package(KovaScript) imports and the project's own
# build defines, so that the same call works in both.

function(kova_add_script_tests)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "SCENE;PREFIX;TIMEOUT;WORKING_DIRECTORY" "SCRIPTS;PLUGINS;LABELS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kova_add_script_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "kova_add_script_tests: no value given for ${arg_KEYWORDS_MISSING_VALUES}")
    endif()
    if(NOT arg_SCRIPTS)
        message(FATAL_ERROR "kova_add_script_tests: no SCRIPTS given")
    endif()
    if(NOT TARGET KovaScript::kova-script)
        message(FATAL_ERROR "kova_add_script_tests: there is no KovaScript::kova-script target; "
                            "call find_package(KovaScript) first")
    endif()

    set(options)
    if(DEFINED arg_SCENE)
        get_filename_component(scene "${arg_SCENE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND options --scene "${scene}")
    endif()
    foreach(plugin IN LISTS arg_PLUGINS)
        if(TARGET "${plugin}")
            list(APPEND options --plugin "$<TARGET_FILE:${plugin}>")
        else()
            get_filename_component(path "${plugin}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND options --plugin "${path}")
        endif()
    endforeach()
    if(DEFINED arg_TIMEOUT)
        if(NOT arg_TIMEOUT MATCHES "^[0-9]+$" OR arg_TIMEOUT EQUAL 0)
            message(FATAL_ERROR "kova_add_script_tests: TIMEOUT expects a whole number of seconds above 0, "
                                "got '${arg_TIMEOUT}'")
        endif()
        list(APPEND options --timeout ${arg_TIMEOUT})
        math(EXPR ctest_timeout "${arg_TIMEOUT} + 60")
    endif()
    if(DEFINED arg_WORKING_DIRECTORY)
        get_filename_component(directory "${arg_WORKING_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    else()
        set(directory "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    file(MAKE_DIRECTORY "${directory}")

    foreach(script IN LISTS arg_SCRIPTS)
        get_filename_component(path "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        # Also catches a misspelt keyword, which would otherwise be taken for a script.
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "kova_add_script_tests: there is no script '${script}' (looked for ${path})")
        endif()
        file(RELATIVE_PATH name "${CMAKE_CURRENT_SOURCE_DIR}" "${path}")
        if(name MATCHES "^\\.\\./")
            get_filename_component(name "${path}" NAME)
        endif()
        string(REGEX REPLACE "\\.js$" "" name "${name}")
        set(name "${arg_PREFIX}${name}")
        if(TEST "${name}")
            message(FATAL_ERROR "kova_add_script_tests: a test named '${name}' exists already (from ${script}); "
                                "give another PREFIX")
        endif()
        add_test(NAME "${name}" COMMAND "$<TARGET_FILE:KovaScript::kova-script>" ${options} "${path}"
                 WORKING_DIRECTORY "${directory}")
        if(arg_LABELS)
            set_property(TEST "${name}" PROPERTY LABELS ${arg_LABELS})
        endif()
        if(DEFINED ctest_timeout)
            set_property(TEST "${name}" PROPERTY TIMEOUT ${ctest_timeout})
        endif()
    endforeach()
endfunction()
