# Adds every direct child folder of DIR that has a CMakeLists.txt.
function(kp_add_subdirectories dir)
    file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
            add_subdirectory("${dir}/${child}")
        endif()
    endforeach()
endfunction()

# kp_module(NAME SOURCES a.cpp ... DEPENDS target ... [PRIVATE_DEPENDS target ...])
# One static library per module. Headers are included as "<Module>/<Type>.h".
function(kp_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# kp_test(NAME SOURCES a.cpp ... DEPENDS target ... [X11] [ENVIRONMENT VAR=value ...])
# One GoogleTest executable; X11 tests are labelled x11 and hold the xserver lock,
# so that tests sharing the one X server run one at a time. Offscreen tests may add environment variables
# (QT_SCALE_FACTOR=2 runs them at a backing scale of 2).
function(kp_test name)
    cmake_parse_arguments(ARG "X11" "" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} Qt6::Widgets GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE KP_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    if(NOT ARG_SOURCES MATCHES "main\\.cpp")
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/TestMain.cpp")
    endif()
    if(ARG_X11)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS x11 RESOURCE_LOCK xserver TIMEOUT 300)
    elseif(ARG_ENVIRONMENT)
        # The same tests under other settings carry the executable's name, so that their names stay unique.
        string(REPLACE ";" "\\;" environment "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:"
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    endif()
endfunction()

# kp_bench(NAME SOURCES a.cpp ... DEPENDS target ...)
function(kp_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
