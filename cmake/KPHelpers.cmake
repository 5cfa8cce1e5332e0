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

# kp_check_module_includes(DIR)
# Call once every module under DIR is defined. Each module (a folder of DIR holding a static library) gets a
# build step that fails when one of its files includes another module's headers without the library linking
# that module itself (DEPENDS or PRIVATE_DEPENDS): a module reached only through another's dependencies
# does not count. The library waits for the step, so no build of a module skips it.
function(kp_check_module_includes dir)
    set(root "${PROJECT_SOURCE_DIR}/${dir}")
    file(GLOB children RELATIVE "${root}" "${root}/*")
    set(folders "")
    foreach(child IN LISTS children)
        if(NOT IS_DIRECTORY "${root}/${child}")
            continue()
        endif()
        get_directory_property(targets DIRECTORY "${root}/${child}" BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "STATIC_LIBRARY")
                list(APPEND folders ${child})
                set(library_of_${child} ${target})
                set(folder_of_${target} ${child})
                break()
            endif()
        endforeach()
    endforeach()
    foreach(folder IN LISTS folders)
        set(library ${library_of_${folder}})
        get_target_property(links ${library} LINK_LIBRARIES)
        set(declared "")
        foreach(link IN LISTS links)
            if(DEFINED folder_of_${link})
                list(APPEND declared ${folder_of_${link}})
            endif()
        endforeach()
        file(GLOB_RECURSE files CONFIGURE_DEPENDS "${root}/${folder}/*.h" "${root}/${folder}/*.hpp"
             "${root}/${folder}/*.c" "${root}/${folder}/*.cpp")
        set(stamp "${CMAKE_BINARY_DIR}/module-includes/${folder}.checked")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND ${CMAKE_COMMAND} "-DMODULE_DIR=${root}/${folder}" "-DMODULE=${folder}"
                    "-DDECLARED=${declared}" "-DMODULES=${folders}" "-DSTAMP=${stamp}"
                    -P "${PROJECT_SOURCE_DIR}/cmake/KPCheckModuleIncludes.cmake"
            DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/KPCheckModuleIncludes.cmake"
            COMMENT "Checking the modules ${folder} includes"
            VERBATIM)
        add_custom_target(${library}Includes DEPENDS "${stamp}")
        add_dependencies(${library} ${library}Includes)
    endforeach()
endfunction()

# kp_test(NAME SOURCES a.cpp ... DEPENDS target ... [X11|WAYLAND] [ENVIRONMENT VAR=value ...] [TIMEOUT seconds])
# One GoogleTest executable; X11 tests are labelled x11 and hold the xserver lock,
# so that tests sharing the one X server run one at a time. Wayland tests (scripts/wharness) are labelled
# wayland and hold the compositor lock; the test process itself runs offscreen. Offscreen tests may add environment variables
# (QT_SCALE_FACTOR=2 runs them at a backing scale of 2). Each test may take 300 s, or TIMEOUT: enough
# for a sanitizer build on a machine loaded twice over, so that no verdict depends on its speed.
function(kp_test name)
    cmake_parse_arguments(ARG "X11;WAYLAND;GNOME" "TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KPLog Qt6::Widgets GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE KP_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KP_TEST_BUS_CONFIG="${PROJECT_SOURCE_DIR}/scripts/test-session-bus.conf")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    if(NOT ARG_SOURCES MATCHES "main\\.cpp")
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/TestMain.cpp")
    endif()
    if(ARG_X11)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS x11 RESOURCE_LOCK xserver TIMEOUT ${ARG_TIMEOUT})
    elseif(ARG_WAYLAND)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS wayland RESOURCE_LOCK compositor ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
            TIMEOUT ${ARG_TIMEOUT})
    elseif(ARG_GNOME)
        # Run under scripts/gharness, apart from the sway session's tests.
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS gnome RESOURCE_LOCK compositor ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
            TIMEOUT ${ARG_TIMEOUT})
    elseif(ARG_ENVIRONMENT)
        # The same tests under other settings carry the executable's name, so that their names stay unique.
        string(REPLACE ";" "\\;" environment "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:"
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${ARG_TIMEOUT})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()

# kp_bench(NAME SOURCES a.cpp ... DEPENDS target ...)
function(kp_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()

# Fuzz targets. In every test build each target is linked with the replay driver and run as a test over
# its corpus and a fixed set of mutations. With KP_FUZZ (and KP_SANITIZE) each is also linked with
# libFuzzer for open-ended runs (see the README). GCC cannot emit the edge counters libFuzzer wants; it
# emits comparison tracing, which libFuzzer follows with -use_value_profile=1.
option(KP_FUZZ "Link the fuzz targets with libFuzzer" OFF)
if(KP_FUZZ)
    file(GLOB fuzzer_libraries /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
    list(SORT fuzzer_libraries)
    if(fuzzer_libraries)
        list(GET fuzzer_libraries -1 KP_FUZZER_LIBRARY)
    endif()
    if(NOT KP_FUZZER_LIBRARY)
        message(FATAL_ERROR "KP_FUZZ needs libFuzzer (libclang_rt.fuzzer-x86_64.a, Debian package libclang-rt-14-dev)")
    endif()
endif()

# kp_fuzz_target(MODULE KPx TARGET Name SOURCE NameFuzz.cpp CORPUS folder DEPENDS target ... [INSTRUMENT lib ...]
#                [MUTATIONS n])
# Makes <Module>FuzzReplay<Name> (a test running n mutations, 3000 unless given) and, with KP_FUZZ,
# <Module>Fuzz<Name>; INSTRUMENT names the libraries whose comparisons libFuzzer should see.
function(kp_fuzz_target)
    cmake_parse_arguments(ARG "" "MODULE;TARGET;SOURCE;CORPUS;MUTATIONS" "DEPENDS;INSTRUMENT" ${ARGN})
    if(NOT ARG_MUTATIONS)
        set(ARG_MUTATIONS 3000)
    endif()
    set(replay ${ARG_MODULE}FuzzReplay${ARG_TARGET})
    add_executable(${replay} ${ARG_SOURCE} "${PROJECT_SOURCE_DIR}/tests/FuzzReplayMain.cpp")
    target_link_libraries(${replay} PRIVATE ${ARG_DEPENDS})
    add_test(NAME ${replay} COMMAND ${replay} "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}" ${ARG_MUTATIONS})
    set_tests_properties(${replay} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    if(KP_FUZZ)
        foreach(library IN LISTS ARG_INSTRUMENT)
            target_compile_options(${library} PRIVATE -fsanitize-coverage=trace-cmp)
        endforeach()
        set(fuzzer ${ARG_MODULE}Fuzz${ARG_TARGET})
        add_executable(${fuzzer} ${ARG_SOURCE} "${PROJECT_SOURCE_DIR}/tests/FuzzFloatComparisonHooks.cpp")
        target_compile_options(${fuzzer} PRIVATE -fsanitize-coverage=trace-cmp)
        target_link_libraries(${fuzzer} PRIVATE ${ARG_DEPENDS} "${KP_FUZZER_LIBRARY}")
    endif()
endfunction()
