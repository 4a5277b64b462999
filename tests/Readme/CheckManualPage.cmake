# Renders the manual page as man does and fails on any warning groff gives.
#   cmake -DPAGE=packaging/man/Flashpress.1 -P CheckManualPage.cmake
execute_process(COMMAND groff -ww -man -Tutf8 -z ${PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${PAGE} (exit ${result}):\n${warnings}")
endif()
