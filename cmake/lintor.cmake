# Shared helpers for Lintor's targets.

# Warnings are errors for our own code; third-party headers come in as system includes.
function(lintor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
        -Wno-missing-field-initializers)
endfunction()

# lintor_add_library(<name> SOURCES ... [LIBS ...]) defines the static library lintor_<name>.
function(lintor_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(lintor_${name} STATIC ${ARG_SOURCES})
    target_include_directories(lintor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lintor_${name} PUBLIC ${ARG_LIBS})
    lintor_warnings(lintor_${name})
endfunction()

# lintor_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...]) builds one QtTest
# executable and registers it with CTest. Tests run headless on the offscreen platform unless
# the caller sets another QT_QPA_PLATFORM through ENV.
function(lintor_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        LINTOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    lintor_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen" "LINTOR_TESTING=1" ${ARG_ENV})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${env}"
        LABELS "${ARG_LABELS}")
endfunction()
