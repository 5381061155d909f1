# Run at build time by kova_discover_script_tests (KovaScriptTests.cmake):
#
#   cmake -D KOVA_SETTINGS=FILE -P KovaDiscoverScriptTests.cmake
#
# lists the tests of each script with `kova-script --list-tests` and writes the CTest code that
# adds one test per test() (one for the whole script when it has none, or when its listing
# fails; one for each project of a config file whose projects run, named "NAME [PROJECT] › TEST")
# to KOVA_output. FILE sets the KOVA_ variables that kova_discover_script_tests wrote.
cmake_minimum_required(VERSION 3.18)
include("${KOVA_SETTINGS}")

# The listing depends on the files only, not on the options of whoever builds.
unset(ENV{KOVA_SCRIPT_OPTIONS})

# `text` as a bracket argument of CMake code, of a level that does not occur in it.
function(_kova_bracket text result)
    set(level "=")
    while(text MATCHES "\\]${level}\\]")
        string(APPEND level "=")
    endwhile()
    set(${result} "[${level}[${text}]${level}]" PARENT_SCOPE)
endfunction()

# `text` with every character that has a meaning in an ECMAScript regular expression escaped,
# and ';' written \x3B, so that the expression stays one element of a CMake list.
function(_kova_regex_literal text result)
    string(REGEX REPLACE "([][\\\\^$.|?*+(){}/])" "\\\\\\1" escaped "${text}")
    string(REPLACE ";" "\\x3B" escaped "${escaped}")
    set(${result} "${escaped}" PARENT_SCOPE)
endfunction()

# Adds to `code` the CTest code of one test running kova-script with the further arguments
# (a function, not a macro: a macro would take backslashes in them for escapes).
function(_kova_add_test name skip_when_none_ran)
    set(arguments "${ARGN}")
    _kova_bracket("${name}" quoted_name)
    string(APPEND code "add_test(${quoted_name}")
    foreach(argument IN LISTS KOVA_executable arguments)
        _kova_bracket("${argument}" quoted)
        string(APPEND code " ${quoted}")
    endforeach()
    string(APPEND code ")\nset_tests_properties(${quoted_name} PROPERTIES")
    _kova_bracket("${KOVA_directory}" quoted)
    string(APPEND code " WORKING_DIRECTORY ${quoted}")
    if(KOVA_labels)
        _kova_bracket("${KOVA_labels}" quoted)
        string(APPEND code " LABELS ${quoted}")
    endif()
    if(KOVA_ctest_timeout)
        string(APPEND code " TIMEOUT ${KOVA_ctest_timeout}")
    endif()
    if(skip_when_none_ran)
        # A test that test.skip (or the like) keeps from running: the run says no test ran.
        string(APPEND code " SKIP_REGULAR_EXPRESSION \"\\nno tests ran\\n\"")
    endif()
    string(APPEND code ")\n")
    set(code "${code}" PARENT_SCOPE)
endfunction()

set(code "# Written by kova_discover_script_tests; do not edit.\n")
foreach(path name root IN ZIP_LISTS KOVA_paths KOVA_names KOVA_roots)
    set(options ${KOVA_options} --root "${root}" --keep-other-results ${KOVA_args})
    execute_process(COMMAND "${KOVA_executable}" ${options} --list-tests "${path}"
                    WORKING_DIRECTORY "${KOVA_directory}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                    TIMEOUT ${KOVA_discovery_timeout})
    set(titles)
    set(projects)
    if(status EQUAL 0)
        # SCRIPT:LINE › TEST, SCRIPT as it was given. A ';' would split a list: it stands aside
        # as a character no title holds until each title is used.
        string(ASCII 31 semicolon)
        string(REPLACE ";" "${semicolon}" listing "${listing}")
        string(REPLACE "\n" ";" lines "${listing}")
        string(LENGTH "${path}:" skip)
        foreach(line IN LISTS lines)
            if(line STREQUAL "")
                continue()
            endif()
            # [PROJECT] SCRIPT:LINE › TEST when a config file's projects run.
            set(project "")
            string(SUBSTRING "${line}" 0 ${skip} start)
            if(NOT start STREQUAL "${path}:" AND line MATCHES "^\\[([^]]+)\\] (.*)$")
                set(project "${CMAKE_MATCH_1}")
                set(line "${CMAKE_MATCH_2}")
            endif()
            string(SUBSTRING "${line}" 0 ${skip} start)
            string(SUBSTRING "${line}" ${skip} -1 rest)
            if(NOT start STREQUAL "${path}:" OR NOT rest MATCHES "^[0-9]+ › (.*)$")
                message(FATAL_ERROR "kova_discover_script_tests: cannot read the line '${line}' of the tests "
                                    "of ${path}")
            endif()
            list(APPEND titles "${CMAKE_MATCH_1}")
            # A name no title can give: a list element that is empty would be lost.
            list(APPEND projects "[${project}]")
        endforeach()
    else()
        string(STRIP "${errors}" errors)
        message(WARNING "kova_discover_script_tests: the tests of ${path} could not be listed (${status}), so it "
                        "is one test for the whole script:\n${errors}")
    endif()
    if(NOT titles)
        _kova_add_test("${name}" FALSE ${options} "${path}")
        continue()
    endif()
    foreach(title project IN ZIP_LISTS titles projects)
        string(REPLACE "${semicolon}" ";" title "${title}")
        if(project STREQUAL "[]")
            _kova_regex_literal("${path} › ${title}" pattern)
            _kova_add_test("${name} › ${title}" TRUE ${options} -g "^${pattern}$" "${path}")
        else()
            # The test of one project: that project alone runs it.
            string(REPLACE "${semicolon}" ";" project "${project}")
            string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" project_name "${project}")
            _kova_regex_literal("${project} ${path} › ${title}" pattern)
            _kova_add_test("${name} ${project} › ${title}" TRUE ${options} --project "${project_name}" -g "^${pattern}$"
                           "${path}")
        endif()
    endforeach()
endforeach()
file(WRITE "${KOVA_output}" "${code}")
