# Project-wide compile settings and small helpers shared by every folder.

add_compile_options(-Wall -Wextra)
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
