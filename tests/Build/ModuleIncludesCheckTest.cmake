# The include check over a tree of three modules: KPHigh includes KPLow, which it declares, and KPSide,
# which it does not.
cmake_minimum_required(VERSION 3.25)

set(modules "KPLow;KPSide;KPHigh")

function(run_check module declared result_variable output_variable)
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DMODULE_DIR=${FIXTURE}/${module}" "-DMODULE=${module}" "-DDECLARED=${declared}"
                "-DMODULES=${modules}" -P "${CHECKER}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${result_variable} "${result}" PARENT_SCOPE)
    set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")

# The undeclared include fails the check, named by file and line; the declared one, the module's own and
# one of no module (Qt's) pass, and so does a commented-out include.
run_check(KPHigh "KPLow" result output)
if(result EQUAL 0)
    string(APPEND failures "an undeclared include passed\n")
endif()
string(FIND "${output}" "KPHigh/High.cpp:4: #include <KPSide/Side.h> (KPSide is not declared)" at)
if(at EQUAL -1)
    string(APPEND failures "the undeclared include is not named by file and line\n")
endif()
foreach(innocent "KPLow is not declared" "KPHigh is not declared" "High.cpp:2")
    string(FIND "${output}" "${innocent}" at)
    if(NOT at EQUAL -1)
        string(APPEND failures "blamed wrongly: ${innocent}\n")
    endif()
endforeach()

# Declared, it passes.
run_check(KPHigh "KPLow;KPSide" result output)
if(NOT result EQUAL 0)
    string(APPEND failures "a declared include failed\n")
endif()
run_check(KPLow "" result output)
if(NOT result EQUAL 0)
    string(APPEND failures "a module that includes no module failed\n")
endif()
# A module reached only through another's dependencies is not declared.
run_check(KPHigh "KPSide" result output)
if(result EQUAL 0)
    string(APPEND failures "KPLow, undeclared, passed\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
