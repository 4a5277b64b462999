# cmake -DROOT=<project source folder> -P CheckInputOpens.cmake
# Fails when a source of the driver or its components opens a file by itself (fopen, a file
# stream, the open system call) instead of through the one input open (platform::InputFile, or the
# readers built on it: ReadWholeFile, the INI readers, the object reader), which refuses what is no
# regular file, bounds the size and names the path and reason.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources "${ROOT}/DllProject/*.h" "${ROOT}/DllProject/*.hpp" "${ROOT}/DllProject/*.c"
     "${ROOT}/DllProject/*.cpp")
set(faults)
foreach(file IN LISTS sources)
    file(STRINGS "${file}" lines REGEX "(^|[^A-Za-z0-9_.>])(fopen|fopen64|freopen|open|open64|openat|creat)[ \t]*\\(|std::(i|o)?fstream|std::basic_(i|o)?fstream|std::filebuf")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[ \t]*//")
            file(RELATIVE_PATH name "${ROOT}" "${file}")
            list(APPEND faults "${name}: ${line}")
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "files opened past the one input open:\n${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources under DllProject open files only through the input open")
