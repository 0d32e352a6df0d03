# Cross-building for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu
# and the arm64 development packages installed through multiarch
# (scripts/build-arm64.sh installs both):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Programs built here run under qemu-user through scripts/qemu-run.sh, so
# CTest (and GoogleTest's test discovery) can run them as if they were
# native.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MIRKEL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${MIRKEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MIRKEL_CROSS_TRIPLE}-g++)
# Multiarch: the arm64 libraries, .pc files and CMake packages are under
# /usr/lib/aarch64-linux-gnu, which CMake searches by this name; the
# build machine's own (/usr/lib/x86_64-linux-gnu) it then never sees.
set(CMAKE_LIBRARY_ARCHITECTURE ${MIRKEL_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${MIRKEL_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The .deb is for arm64 (dpkg --print-architecture names the build machine's).
set(MIRKEL_DEB_ARCH arm64)

get_filename_component(_mirkel_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_mirkel_source_root}/scripts/qemu-run.sh")
unset(_mirkel_source_root)

# The arm64 g++ 12 inlines differently from the amd64 one and then warns of
# what it cannot see through: overlapping memcpy inside std::string's
# operator+ (GCC bug 105329, a false positive fixed in 13, which the Windows
# build meets too: cmake/windows.cmake) and members of a std::variant inside
# a std::optional "maybe used uninitialized" where they are constructed.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -Wno-maybe-uninitialized")
