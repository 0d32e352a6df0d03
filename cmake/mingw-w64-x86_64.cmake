# Cross-building for 64-bit Windows with Debian's mingw-w64 toolchain (the
# posix threads flavour, which std::thread and friends need):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DMIRKEL_WIN_DEPS=<prefix made by scripts/build-windows.sh>
#
# Programs built here run under Wine through scripts/wine-run.sh, so CTest
# (and GoogleTest's test discovery) can run them as if they were native.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRKEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRKEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRKEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRKEL_MINGW_TRIPLE}-windres)
# CMake cannot tell the binutils' prefix from a compiler name ending in
# -posix, and the build machine's own ar would write no symbol index.
set(CMAKE_AR ${MIRKEL_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MIRKEL_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# The prefix with the Windows builds of the dependencies. Given once on the
# command line (or in the environment); try_compile projects get it too.
if(NOT MIRKEL_WIN_DEPS AND DEFINED ENV{MIRKEL_WIN_DEPS})
  set(MIRKEL_WIN_DEPS "$ENV{MIRKEL_WIN_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIRKEL_WIN_DEPS)

# Headers, libraries and CMake packages come from the toolchain's own
# folder and the dependency prefix, never from the build machine; programs
# (code generators and the like) run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MIRKEL_MINGW_TRIPLE})
if(MIRKEL_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${MIRKEL_WIN_DEPS}")
  # pkg-config looks only at the prefix's .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} "${MIRKEL_WIN_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each build folder gets its own Wine prefix, made on first use (a
# WINEPREFIX in the environment takes its place).
get_filename_component(_mirkel_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${_mirkel_source_root}/scripts/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
unset(_mirkel_source_root)
