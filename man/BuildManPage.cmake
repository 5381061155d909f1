# cmake -DKOVA_SCRIPT=... -DHELP_TO_MAN=... -DVERSION=... -DOUTPUT=kova-script.1 -P BuildManPage.cmake
#
# Runs kova-script --help through kova-help-to-man. The page is written beside its final name and
# renamed, so that a failed step leaves no page that looks finished.
execute_process(
    COMMAND "${KOVA_SCRIPT}" --help
    COMMAND "${HELP_TO_MAN}" kova-script "${VERSION}" "run ECMAScript test scripts against a headless 3D viewer"
    OUTPUT_FILE "${OUTPUT}.part"
    RESULTS_VARIABLE statuses)
foreach(status IN LISTS statuses)
    if(NOT status EQUAL 0)
        file(REMOVE "${OUTPUT}.part")
        message(FATAL_ERROR "kova-script --help | kova-help-to-man failed: ${statuses}")
    endif()
endforeach()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
