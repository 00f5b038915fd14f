# Shared build rules: every library and program gets the same warnings and the
# source root that log lines strip from file names.

add_library(vlm_build_flags INTERFACE)
target_compile_options(vlm_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast
                                                  -Wnon-virtual-dtor -Woverloaded-virtual)
# clang's -Wconversion also takes in the sign conversions that g++ keeps apart; the fuzz build
# (clang) warns about what the normal build (g++) warns about, no more.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(vlm_build_flags INTERFACE -Wno-sign-conversion)
endif()
# With the sanitizers' instrumentation g++ 12 reports uninitialised uses inside the standard
# library (std::regex, std::function) that are not there; the normal build keeps the warning.
if(VLM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vlm_build_flags INTERFACE -Wno-maybe-uninitialized)
endif()
# scripts/test turns warnings into errors so that none can land.
if(VLM_WERROR)
    target_compile_options(vlm_build_flags INTERFACE -Werror)
endif()
target_compile_definitions(vlm_build_flags INTERFACE "VLM_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}/\"")

# vlm_add_library(<name> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
# Builds src/<dir>/src/**.cpp into a static library vlm_<name> with its public
# headers under src/<dir>/include. Sources are globbed so that a new file needs
# no edit here.
function(vlm_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    add_library(vlm_${name} STATIC ${sources})
    target_include_directories(vlm_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(vlm_${name} PUBLIC ${ARG_DEPS} PRIVATE vlm_build_flags ${ARG_PRIVATE_DEPS})
endfunction()

# vlm_add_test(<name> DEPS <libs>...)
# One GoogleTest program per library, from every .cpp in the current folder.
function(vlm_add_test name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name}_test ${sources})
    target_include_directories(${name}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${name}_test PRIVATE vlm_build_flags ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# vlm_install_program(<target>)
# Installs a program into the prefix's bin/. A Release or MinSizeRel install (the build type, or
# `cmake --install <build> --config Release`) takes the debug information out of the installed copy,
# which is most of its size; the symbol table stays. Other installs keep it for the debugger and
# for the file and line numbers of crash reports.
function(vlm_install_program target)
    include(GNUInstallDirs)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(CODE "
        if(CMAKE_INSTALL_CONFIG_NAME MATCHES \"^(Release|MinSizeRel)$\")
            set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${installed}\" RESULT_VARIABLE stripped)
            if(NOT stripped EQUAL 0)
                message(FATAL_ERROR \"cannot strip \${installed}: ${CMAKE_STRIP} exited with \${stripped}\")
            endif()
        endif()")
endfunction()
