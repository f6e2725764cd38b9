# larkspur_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [TIMEOUT <s>])
#
# One QtTest executable per unit. Each one carries the sandbox that points HOME, the XDG
# folders and git's global configuration at a temporary folder before main() runs, so no
# test ever reads or writes the machine's real configuration.
function(larkspur_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/testsandbox.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt5::Test)
    target_compile_definitions(${name} PRIVATE QT_FORCE_ASSERTS
                               LARKSPUR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               LARKSPUR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
    if(LARKSPUR_SANITIZE)
        # Everything runs a few times slower under the sanitizers.
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
        # Full and deep stacks, so that the suppressions of Qt's own leaks match them exactly (an
        # item a leaked menu created deep down in the document still has the menu on its stack).
        list(APPEND environment "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=100"
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()
