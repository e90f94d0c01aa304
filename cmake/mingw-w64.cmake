# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, whose GCC 12 has the full C++20 library).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_bw_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_bw_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_bw_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_bw_mingw}-windres)
set(CMAKE_OBJDUMP ${_bw_mingw}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_bw_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program must start on a bare Windows: no mingw runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
