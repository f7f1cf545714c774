# Cross-compiles the Windows programs with MinGW-w64 (the POSIX-threads
# variant, for std::thread), linked statically so the programs need no DLL
# beside the system's. PARENTAL_WINDOWS_DEPS_PREFIX names the folder that
# tools/windows/build_deps.sh filled (SQLite, libpsl, GoogleTest, nlohmann/json).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PARENTAL_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, and test discovery, run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Programs with a Unicode entry point add -municode themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
