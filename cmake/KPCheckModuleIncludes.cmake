# cmake -DMODULE_DIR=dir -DMODULE=name -DDECLARED=a;b -DMODULES=a;b;c [-DSTAMP=file] -P KPCheckModuleIncludes.cmake
#
# Fails when a source or header in MODULE_DIR includes a header of another module (one of MODULES, named
# by the folder its headers are included from: "KPImaging/RasterImage.h" or <KPImaging/RasterImage.h>)
# that is not in DECLARED, the modules MODULE names in its CMakeLists.txt. Writes STAMP when all is well.
cmake_minimum_required(VERSION 3.25)

foreach(variable MODULE_DIR MODULE MODULES)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "KPCheckModuleIncludes.cmake needs -D${variable}=...")
    endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${MODULE_DIR}/*.h" "${MODULE_DIR}/*.hpp" "${MODULE_DIR}/*.c"
     "${MODULE_DIR}/*.cpp")
list(SORT files)
set(violations "")
set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([A-Za-z0-9_]+)/")
foreach(file IN LISTS files)
    file(READ "${file}" content)
    if(NOT content MATCHES "#[ \t]*include[ \t]*[<\"][A-Za-z0-9_]+/")
        continue()
    endif()
    # One list element per line: what CMake's lists read as separators, escapes or groups is set aside first.
    string(REPLACE "\\" "<backslash>" content "${content}")
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    file(RELATIVE_PATH shown "${MODULE_DIR}/.." "${file}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "${include_line}")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
        if(included STREQUAL MODULE OR NOT included IN_LIST MODULES OR included IN_LIST DECLARED)
            continue()
        endif()
        string(STRIP "${line}" line)
        string(APPEND violations "  ${shown}:${number}: ${line} (${included} is not declared)\n")
    endforeach()
endforeach()

if(violations)
    list(JOIN DECLARED " " declared_text)
    message(FATAL_ERROR "${MODULE} includes modules it does not declare in its CMakeLists.txt "
                        "(it declares: ${declared_text}):\n${violations}")
endif()
if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
endif()
