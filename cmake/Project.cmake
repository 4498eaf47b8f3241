# Shared build helpers.

# Every test and benchmark talks to a test database instance and a test service instance, so
# that running them never touches the demo data of the run command. Their ports come from
# NA_TEST_DB_PORT and NA_TEST_SERVICE_PORT when the process starts (tests/support/test_ports.*
# writes the settings file from them); the values below, taken from the environment of the first
# configure, are only the fallback for a process started without them.
if(DEFINED ENV{NA_TEST_DB_PORT})
    set(_na_db_port $ENV{NA_TEST_DB_PORT})
else()
    set(_na_db_port 3309)
endif()
if(DEFINED ENV{NA_TEST_SERVICE_PORT})
    set(_na_svc_port $ENV{NA_TEST_SERVICE_PORT})
else()
    set(_na_svc_port 18088)
endif()
set(NA_TEST_DB_PORT ${_na_db_port} CACHE STRING "Port of the test MariaDB instance when NA_TEST_DB_PORT is not set at run time")
set(NA_TEST_SERVICE_PORT ${_na_svc_port} CACHE STRING "Port of the test service instance when NA_TEST_SERVICE_PORT is not set at run time")

# The folders of src/, lowest layer first, each mirrored by a folder of tests/. Each is added
# with a plain add_subdirectory: a missing one stops the configure.
set(NA_FOLDERS platform remote app food sync accounts menu content prices shop)

# na_add_test(NAME name SOURCES ... LIBS ... [GTEST] [QTEST] [NO_DB] [TIMEOUT s] [LABELS ...])
# GTEST tests get a main() that creates a QApplication first (tests/support/gtest_main.cpp).
# Tests share one test database and one test service, which they reset: they hold the lock
# "test_db" so that they never run at the same time. NO_DB marks a test that touches neither.
# Every test runs offscreen with the source folder in its environment; the ports of the test
# instances are the run's own (test_ports), never fixed here.
function(na_add_test)
    cmake_parse_arguments(T "GTEST;QTEST;NO_DB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support test_ports)
    if(T_GTEST)
        target_link_libraries(${T_NAME} PRIVATE test_support_gtest_main)
    endif()
    if(T_QTEST)
        target_link_libraries(${T_NAME} PRIVATE Qt6::Test)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;NA_SOURCE_DIR=${PROJECT_SOURCE_DIR};LANG=C.UTF-8")
    if(NOT T_NO_DB)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK test_db)
    endif()
endfunction()

# na_add_layer_check(): a test that fails when a lower layer reaches up into the application
# layer: no file below src/remote, and no source of a *_core library of src/food or src/sync,
# may include a header of src/app, and none of those libraries may link an app_* library.
# Call it after every library is defined.
function(na_add_layer_check)
    set(src ${PROJECT_SOURCE_DIR}/src)
    set(rules "")
    file(GLOB_RECURSE remote_files ${src}/remote/*.h ${src}/remote/*.cpp)
    foreach(f IN LISTS remote_files)
        string(APPEND rules "${f}|app/\n")
    endforeach()
    set(lower_targets "")
    foreach(dir remote remote/table food sync)
        get_property(targets DIRECTORY ${src}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND lower_targets ${targets})
    endforeach()
    foreach(t IN LISTS lower_targets)
        get_target_property(dir ${t} SOURCE_DIR)
        if(NOT t MATCHES "_core$" AND NOT dir MATCHES "/src/remote")
            continue()
        endif()
        get_target_property(sources ${t} SOURCES)
        foreach(s IN LISTS sources)
            if(s MATCHES "\\.(h|cpp|inc)$")
                if(NOT IS_ABSOLUTE "${s}")
                    set(s "${dir}/${s}")
                endif()
                string(APPEND rules "${s}|app/\n")
            endif()
        endforeach()
        get_target_property(libs ${t} LINK_LIBRARIES)
        foreach(l IN LISTS libs)
            if(l MATCHES "^app_")
                string(APPEND rules "link|${t}|${l}\n")
            endif()
        endforeach()
    endforeach()
    set(list_file ${CMAKE_BINARY_DIR}/tests/layer_rules.txt)
    file(WRITE ${list_file} "${rules}")
    add_test(NAME layer_check COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
    set_tests_properties(layer_check PROPERTIES LABELS "layers")
endfunction()
