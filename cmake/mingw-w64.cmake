# Shared by the mingw-w64 toolchain files, which set OSTREL_MINGW_TRIPLET
# and CMAKE_SYSTEM_PROCESSOR: Debian's cross compilers with POSIX threads
# (so std::thread and std::mutex are there). The programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${OSTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime stays in its DLLs, so that the runtime library,
# the packages and the programs share one C++ runtime and one thread
# library; cmake/mingw-runtime.cmake finds and installs them.
