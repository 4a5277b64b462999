# Project-wide compile settings and small helpers shared by every folder.

add_compile_options(-Wall -Wextra)

# lld links the large sanitizer-built test programs in a fraction of the time (and of the system
# time) the default linker takes; scripts/setup.sh installs it. Without it the default one links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld FLASHPRESS_HAVE_LLD)
if(FLASHPRESS_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
else()
    message(STATUS "lld not found: linking with the compiler's default linker")
endif()
if(FLASHPRESS_WERROR)
    add_compile_options(-Werror)
endif()

if(FLASHPRESS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(FLASHPRESS_FUZZ)
    # Everything is instrumented for coverage; only the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Sources of a folder tree are picked up by globbing so that a new class file needs no list edit.
function(flashpress_glob_sources out_var)
    set(all)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
        list(APPEND all ${found})
    endforeach()
    set(${out_var} ${all} PARENT_SCOPE)
endfunction()

# A table kept as data: a tab-separated file, one row a line, the first line naming the columns,
# lines starting with '#' left out. It becomes C++ rows `{a, b, ...},` to include inside an
# initializer list. The columns named after TEXT are string literals written as the file has them
# (no escapes); the others are copied as written (numbers in any C++ notation).
function(flashpress_table_rows)
    cmake_parse_arguments(arg "" "INPUT;OUTPUT" "TEXT" ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${arg_INPUT}")
    file(STRINGS "${arg_INPUT}" lines ENCODING UTF-8)
    set(columns)
    cmake_path(GET arg_INPUT FILENAME source_name)
    set(rows "// Written by CMake from ${source_name}; edit that file.\n")
    set(line_number 0)
    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        if(line MATCHES "^#")
            continue()
        endif()
        string(REPLACE "\t" ";" cells "${line}")
        if(NOT columns)
            set(columns ${cells})
            list(LENGTH columns column_count)
            continue()
        endif()
        list(LENGTH cells cell_count)
        if(NOT cell_count EQUAL column_count)
            message(FATAL_ERROR "${arg_INPUT}:${line_number}: ${cell_count} cells, the table has "
                                "${column_count} columns")
        endif()
        set(row "")
        foreach(column cell IN ZIP_LISTS columns cells)
            if(column IN_LIST arg_TEXT)
                if(cell MATCHES "\\)row\"")
                    message(FATAL_ERROR "${arg_INPUT}:${line_number}: a text may not hold ')row\"'")
                endif()
                string(APPEND row "R\"row(${cell})row\", ")
            elseif(cell STREQUAL "")
                message(FATAL_ERROR "${arg_INPUT}:${line_number}: column ${column} is empty")
            else()
                string(APPEND row "${cell}, ")
            endif()
        endforeach()
        string(REGEX REPLACE ", $" "" row "${row}")
        string(APPEND rows "{${row}},\n")
    endforeach()
    # Rewritten only when it changes, so that a new configure rebuilds nothing.
    file(WRITE "${arg_OUTPUT}.new" "${rows}")
    file(COPY_FILE "${arg_OUTPUT}.new" "${arg_OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${arg_OUTPUT}.new")
endfunction()

# The standard headers most of our files include cost more to parse than most of those files
# themselves, and the toolkit's more still: each target named parses such a list once, into a
# precompiled header. A file still includes what it uses, as if there were none.
# The release preset turns them off: with a precompiled header, GCC 12 at -O2 no longer sees
# std::string's inlined copies as system-header code and reports them as array-bounds faults.
#   flashpress_precompile_headers(<list variable> <target>...)
set(FLASHPRESS_PRECOMPILED_STD_HEADERS <algorithm> <array> <atomic> <cerrno> <chrono> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string>
    <string_view> <utility> <vector>)
# The toolkit's headers the views include most.
set(FLASHPRESS_PRECOMPILED_WX_HEADERS <wx/app.h> <wx/button.h> <wx/checkbox.h> <wx/choice.h>
    <wx/dialog.h> <wx/gauge.h> <wx/sizer.h> <wx/stattext.h> <wx/textctrl.h>)
function(flashpress_precompile_headers list)
    foreach(target IN LISTS ARGN)
        foreach(header IN LISTS ${list})
            target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
        endforeach()
    endforeach()
endfunction()

# Most of our files are short beside the headers they include, so a build spends its time parsing
# the same headers again for each one: each target named compiles its files in batches, a few
# files to one translation unit. Bigger batches cost less in all but spread worse over the cores.
# A file keeps its helpers in an anonymous namespace and includes what it uses, as if it stood
# alone; names that would meet in a batch name what they are.
#   flashpress_unity_build(<target>...)
set(FLASHPRESS_UNITY_BATCH_SIZE 16 CACHE STRING "Source files compiled as one translation unit")
function(flashpress_unity_build)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${FLASHPRESS_UNITY_BATCH_SIZE})
endfunction()
