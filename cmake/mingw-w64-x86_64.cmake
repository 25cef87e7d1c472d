# Cross build of static Windows executables with Debian's MinGW-w64 compilers
# (package g++-mingw-w64-x86-64). The posix flavour of the compiler provides
# std::thread; everything, the C++ and thread runtimes included, is linked
# into the executables, so they run on a Windows desktop without any DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C library's own printf and friends, which print long double and round
# exactly, instead of the system's older ones.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# Windows executables have no run-time choice among clones of a function for
# several processors: the header drops the clone attribute. GCC 12 warns
# falsely about overlapping copies inside its own string code (-Wrestrict).
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/no-clones.h -Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
