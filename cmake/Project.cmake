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

# na_add_layer_check(): a test that fails when a lower layer reaches up. The layers, lowest
# first: platform, remote, app, the subsystems (accounts, content, food, menu, prices, shop,
# sync), main. No file below src/remote includes a header of a higher layer; no source of any
# *_core library includes a header of a layer above its own folder's (for a subsystem: of app
# or main), links a library of such a layer (or any *_ui library), or links Qt Widgets: a core
# takes what it needs as a parameter.
# Call it after every library is defined.
function(na_add_layer_check)
    set(src ${PROJECT_SOURCE_DIR}/src)
    set(layer_platform 0)
    set(layer_remote 1)
    set(layer_app 2)
    set(subsystems accounts content food menu prices shop sync)
    foreach(d IN LISTS subsystems)
        set(layer_${d} 3)
    endforeach()
    set(layer_main 4)
    set(folders platform remote app ${subsystems} main)
    # The include prefixes and library name prefixes above a layer.
    foreach(level 0 1 2 3)
        set(above_${level} "")
        set(above_libs_${level} "")
        foreach(d IN LISTS folders)
            if(layer_${d} GREATER level)
                list(APPEND above_${level} "${d}/")
                list(APPEND above_libs_${level} "${d}_")
            endif()
        endforeach()
    endforeach()
    # The service context (app) is no input of a subsystem's core either: the core is handed
    # what it uses. main's libraries (app_start, app_wiring) are named after the application.
    list(APPEND above_3 "app/")
    list(APPEND above_libs_3 "app_")

    set(rules "")
    file(GLOB_RECURSE remote_files ${src}/remote/*.h ${src}/remote/*.cpp)
    foreach(f IN LISTS remote_files)
        foreach(prefix IN LISTS above_1)
            string(APPEND rules "${f}|${prefix}\n")
        endforeach()
    endforeach()
    set(core_targets "")
    # Every folder that builds libraries: the layers' folders and the two sub-folders with
    # libraries of their own (a folder that is not there stops the configure).
    foreach(path IN LISTS folders ITEMS remote/table app/ui)
        string(REGEX REPLACE "/.*" "" dir "${path}")
        get_property(targets DIRECTORY ${src}/${path} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t IN LISTS targets)
            if(t MATCHES "_core$")
                list(APPEND core_targets ${t})
                set(folder_of_${t} ${dir})
            endif()
        endforeach()
    endforeach()
    foreach(t IN LISTS core_targets)
        set(level ${layer_${folder_of_${t}}})
        get_target_property(dir ${t} SOURCE_DIR)
        get_target_property(sources ${t} SOURCES)
        foreach(s IN LISTS sources)
            if(s MATCHES "\\.(h|cpp|inc)$")
                if(NOT IS_ABSOLUTE "${s}")
                    set(s "${dir}/${s}")
                endif()
                foreach(prefix IN LISTS above_${level})
                    string(APPEND rules "${s}|${prefix}\n")
                endforeach()
            endif()
        endforeach()
        get_target_property(libs ${t} LINK_LIBRARIES)
        foreach(l IN LISTS libs)
            if(l MATCHES "_ui$" OR l STREQUAL "Qt6::Widgets")
                string(APPEND rules "link|${t}|${l}\n")
                continue()
            endif()
            foreach(prefix IN LISTS above_libs_${level})
                string(FIND "${l}" "${prefix}" at)
                if(at EQUAL 0)
                    string(APPEND rules "link|${t}|${l}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(list_file ${CMAKE_BINARY_DIR}/tests/layer_rules.txt)
    file(WRITE ${list_file} "${rules}")
    add_test(NAME layer_check COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
    set_tests_properties(layer_check PROPERTIES LABELS "layers")
endfunction()
