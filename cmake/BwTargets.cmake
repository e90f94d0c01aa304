# Every folder is a room with one job and its own CMakeLists.txt; a parent adds
# each child room it holds, in name order, so adding a room touches no shared file.
# Target links resolve at generate time, so the order does not matter.
macro(bw_add_child_directories)
    # CONFIGURE_DEPENDS: a folder added after the first configure is found at the next build.
    file(GLOB _bw_children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _bw_children)
    foreach(_bw_child IN LISTS _bw_children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_bw_child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_bw_child}/CMakeLists.txt)
            add_subdirectory(${_bw_child})
        endif()
    endforeach()
endmacro()

# Static parts of the application library register here; app/CMakeLists.txt
# links everything registered into data/app.so.
function(bw_app_component target)
    set_property(GLOBAL APPEND PROPERTY BW_APP_COMPONENTS ${target})
endfunction()

# A unit or integration test executable: label is the area (platform, core,
# scheduling, study, sync, review-ui, notes-ui, ai, shell, host).
function(bw_add_test target)
    cmake_parse_arguments(ARG "INTEGRATION" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} bw_test_main bw_warnings)
    set(_labels ${ARG_LABEL})
    if(ARG_INTEGRATION)
        list(APPEND _labels integration)
    endif()
    # PROPERTIES LABELS would lose every label after the first on its way
    # through the discovery script, so the labels are set by a script of our
    # own that ctest runs after the discovered tests are known.
    gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60)
    set(_label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${_label_script}
        "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${_labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_label_script})
endfunction()

# One static part of the application library: its sources, what its headers
# need (PUBLIC) and what only its sources need (PRIVATE). Includes go from the
# repository root, warnings come from bw_warnings, and it is linked into app.so.
function(bw_add_component target)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} bw_warnings)
    bw_app_component(${target})
endfunction()

# The dynamic loader looks each symbol up along the load order, library by
# library; the C and C++ runtimes and Qt, where most symbols are found, go
# first, so each lookup of a start stops early.
function(bw_load_runtimes_first target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed -l:libc.so.6 -lstdc++
            $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> $<TARGET_LINKER_FILE:Qt6::Widgets>
            LINKER:--pop-state)
    endif()
endfunction()

# A module of ours loaded on first use, not with the program, so what it links
# costs a start nothing: built beside the program as lib<output_name>.so, and
# whenever its owner is.
function(bw_add_loaded_module target output_name owner)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} bw_warnings)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${BW_BUNDLE_DIR} OUTPUT_NAME ${output_name})
    add_dependencies(${owner} ${target})
    bw_resolve_all_symbols(${target})
endfunction()

# Links loaded modules beside a program that is not in the bundle (a test, a
# driver): they are looked up in the program's own folder, as beside Tovana. A
# link, so a rebuilt module is the one used.
function(bw_link_loaded_modules_beside target)
    foreach(module ${ARGN})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${module}>
                    $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${module}>)
        add_dependencies(${target} ${module})
    endforeach()
endfunction()

# A shared library of ours must resolve every symbol when it is linked: a
# library may otherwise keep undefined symbols that only its first load finds
# missing. Sanitizer runtimes that live in the program are left out.
function(bw_resolve_all_symbols target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
endfunction()
