# Shared settings for the project's own targets: all warnings on, sanitizers by preset.
set(KRV_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined / thread)")
# Warnings are errors in the developers' and CI's builds (the dev and tsan presets). An optimised build
# for users keeps them as warnings: a newer compiler's false positive at -O3 must not stop a user's build.
option(KRV_WERROR "Treat warnings in our code as errors" OFF)

function(krv_apply_settings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${KRV_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                 -Wold-style-cast $<$<BOOL:${KRV_WERROR}>:-Werror>)
    endif()
    if(KRV_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${KRV_SANITIZE} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=${KRV_SANITIZE})
    endif()
    if(WIN32)
        # Windows 10 is the oldest system the program supports; the headers then declare the
        # virtual-desktop interfaces. Every Win32 call names its W (UTF-16) form.
        target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE
                                                     NOMINMAX)
    endif()
endfunction()

# krv_add_library(name SOURCES ... DEPS ... [PRIVATE_DEPS ...])
function(krv_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    krv_apply_settings(${name})
endfunction()

# krv_add_executable(name SOURCES ... DEPS ...)
function(krv_add_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    krv_apply_settings(${name})
endfunction()

# krv_add_gtest(name LABELS ... SOURCES ... DEPS ... [PROPERTIES ...])
# One GoogleTest binary; every test case becomes a CTest test carrying the labels, so that
# `ctest -L unit` runs one suite alone.
function(krv_add_gtest name)
    cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;DEPS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    krv_apply_settings(${name})
    if(KRV_TEST_FIXTURE)
        list(APPEND ARG_PROPERTIES FIXTURES_REQUIRED ${KRV_TEST_FIXTURE})
    endif()
    # Discovery of a Windows test under Wine may have to start the Wine session first (a fresh prefix).
    # A case that hangs fails after five minutes instead of holding the whole run; a suite that needs
    # longer says so in its PROPERTIES, which come later and win.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 900
        PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()

# krv_copy_resources(target): the program's resources (icon/) beside a built executable, where
# app::resource_path finds them in the build tree.
function(krv_copy_resources target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/icon
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/icon/KRV.ico
                $<TARGET_FILE_DIR:${target}>/icon/KRV.ico
        VERBATIM)
endfunction()
