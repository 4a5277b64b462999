# Every environment variable the program and its libraries read is named in the manual page's
# ENVIRONMENT section: a variable read in a getenv call, or spelled as a constant that one is read
# through (FLASHPRESS_..., XDG_...).
#   cmake -DPAGE=packaging/man/Flashpress.1 -DSOURCES=<top folder> -P CheckManualEnvironment.cmake
file(READ ${PAGE} page)
string(FIND "${page}" ".SH ENVIRONMENT" start)
string(FIND "${page}" ".SH FILES" end)
if(start EQUAL -1 OR end LESS start)
    message(FATAL_ERROR "${PAGE} has no ENVIRONMENT section before FILES")
endif()
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${page}" ${start} ${length} environment)
string(REPLACE "\\-" "-" environment "${environment}")

file(GLOB_RECURSE sources ${SOURCES}/LibProject/*.cpp ${SOURCES}/LibProject/*.h ${SOURCES}/ExeProject/*.cpp
     ${SOURCES}/ExeProject/*.h ${SOURCES}/DllProject/*.cpp ${SOURCES}/DllProject/*.h ${SOURCES}/Sim/*.cpp
     ${SOURCES}/Sim/*.h)
set(missing "")
foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "getenv\\(\"[A-Z_]+\"|\"(FLASHPRESS|XDG)_[A-Z_]+\"")
    foreach(line ${lines})
        string(REGEX MATCHALL "getenv\\(\"[A-Z_]+\"|\"(FLASHPRESS|XDG)_[A-Z_]+\"" names "${line}")
        foreach(name ${names})
            string(REGEX REPLACE "^getenv\\(|\"" "" name "${name}")
            string(FIND "${environment}" "${name}" at)
            if(at EQUAL -1)
                list(APPEND missing "${name} (${source})")
            endif()
        endforeach()
    endforeach()
endforeach()
if(missing)
    list(REMOVE_DUPLICATES missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "read but not in the ENVIRONMENT section of ${PAGE}:\n  ${missing}")
endif()
