# Cross-builds the Windows program with Debian's mingw-w64 as part of the
# project's build, into its own build folder, with the same warning setting.
# The tests under tests/integration/host/windows look at the result.
find_program(BW_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(BW_MINGW_WINDRES x86_64-w64-mingw32-windres)
if(NOT BW_MINGW_CXX OR NOT BW_MINGW_WINDRES)
    message(STATUS "mingw-w64 not found: the Windows host program is not cross-built")
    return()
endif()

add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/icon_tool ${CMAKE_CURRENT_BINARY_DIR}/icon_tool)

set(BW_HOST_WINDOWS_DIR ${CMAKE_BINARY_DIR}/host-windows)
set(_icon ${CMAKE_CURRENT_BINARY_DIR}/tovana.ico)
add_custom_command(OUTPUT ${_icon}
    COMMAND bw_windows_icon ${_icon}
    DEPENDS bw_windows_icon
    COMMENT "Drawing the Windows program's icon")
add_custom_target(bw_windows_icon_file DEPENDS ${_icon})

if(NOT DEFINED BW_BUILD_NUMBER)
    set(BW_BUILD_NUMBER 1)
endif()
set(_args
    --toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DBW_WINDOWS_ICON=${_icon}
    "-DBW_PRODUCT_VERSION=${PROJECT_VERSION}+${BW_BUILD_NUMBER}")
if(CMAKE_COMPILE_WARNING_AS_ERROR)
    list(APPEND _args -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _args -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

include(ExternalProject)
ExternalProject_Add(bw_host_windows
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
    BINARY_DIR ${BW_HOST_WINDOWS_DIR}
    CMAKE_ARGS ${_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON
    DEPENDS bw_windows_icon_file)

set_property(GLOBAL PROPERTY BW_HOST_WINDOWS_DIR ${BW_HOST_WINDOWS_DIR})
set_property(GLOBAL PROPERTY BW_HOST_WINDOWS_ICON ${_icon})
