# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -DGZIP=/path/to/gzip -P KovaGzip.cmake
#
# Compresses one file as Debian wants its documentation compressed: the most compression, and
# no name or time stamp in the header, so that the same input always gives the same bytes.
execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}.part"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}.part")
    message(FATAL_ERROR "gzip could not compress ${INPUT}: ${status}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
