# The Windows build's dependencies: static libsodium, libcurl (Schannel) and
# GoogleTest from the prefix that scripts/build-windows.sh makes, and the
# settings that make the program one .exe importing only Windows' own DLLs.
# Included from CMakeLists.txt before its dependencies are looked up, with
# cmake/mingw-w64-x86_64.cmake as the toolchain.
#
# Expects:
#   MIRKEL_WIN_DEPS            the prefix (include/, lib/, lib/cmake/GTest,
#                              share/cmake/nlohmann_json)
# Defines:
#   MirkelWin::sodium          libsodium.a, with SODIUM_STATIC
#   MirkelWin::curl            libcurl.a, with CURL_STATICLIB and the system
#                              libraries it needs
#   MIRKEL_WIN_SYSTEM_LIBS     ws2_32 crypt32 bcrypt secur32 advapi32
#                              normaliz iphlpapi
#   MIRKEL_WIN_INCLUDE_DIR     the prefix's include/
#   MIRKEL_WIN_SODIUM_LIBRARY, MIRKEL_WIN_CURL_LIBRARY  the two archives
# and makes the usual names resolve to them: CURL::libcurl (what FindCURL
# would define) and PkgConfig::SODIUM (what pkg_check_modules(SODIUM ...
# IMPORTED_TARGET libsodium) would), so find_package(CURL) and the
# pkg-config lookup find these and leave them alone. The packages of
# GTest and nlohmann_json are found in the prefix by find_package as usual.

set(MIRKEL_WIN_DEPS "${MIRKEL_WIN_DEPS}" CACHE PATH
  "Prefix with the Windows builds of the dependencies (scripts/build-windows.sh prints it)")
if(NOT MIRKEL_WIN_DEPS OR NOT EXISTS "${MIRKEL_WIN_DEPS}/.complete")
  message(FATAL_ERROR
    "MIRKEL_WIN_DEPS='${MIRKEL_WIN_DEPS}' is not a finished dependency prefix: "
    "run scripts/build-windows.sh (MIRKEL_WIN_DEPS_ONLY=1 builds only that) "
    "and pass the prefix it prints")
endif()

set(MIRKEL_WIN_INCLUDE_DIR "${MIRKEL_WIN_DEPS}/include")
set(MIRKEL_WIN_SODIUM_LIBRARY "${MIRKEL_WIN_DEPS}/lib/libsodium.a")
set(MIRKEL_WIN_CURL_LIBRARY "${MIRKEL_WIN_DEPS}/lib/libcurl.a")
# What static libcurl (Schannel, SSPI, Windows IDN, sockets) and libsodium
# (the system's random generator) call in Windows.
set(MIRKEL_WIN_SYSTEM_LIBS ws2_32 crypt32 bcrypt secur32 advapi32 normaliz iphlpapi)

add_library(MirkelWin::sodium STATIC IMPORTED GLOBAL)
set_target_properties(MirkelWin::sodium PROPERTIES
  IMPORTED_LOCATION "${MIRKEL_WIN_SODIUM_LIBRARY}"
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES "${MIRKEL_WIN_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES "advapi32")

add_library(MirkelWin::curl STATIC IMPORTED GLOBAL)
set_target_properties(MirkelWin::curl PROPERTIES
  IMPORTED_LOCATION "${MIRKEL_WIN_CURL_LIBRARY}"
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES "${MIRKEL_WIN_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${MIRKEL_WIN_SYSTEM_LIBS}")

add_library(CURL::libcurl ALIAS MirkelWin::curl)
add_library(PkgConfig::SODIUM ALIAS MirkelWin::sodium)

# Every file that includes curl.h or sodium.h must see these, not only the
# ones that link the targets: without CURL_STATICLIB curl.h declares its
# functions as imported from a DLL.
add_compile_definitions(CURL_STATICLIB SODIUM_STATIC)

# libgcc, libstdc++ and winpthread linked in: the .exe needs no DLL of the
# toolchain's beside it. The shipped (Release) build carries no symbols.
add_link_options(-static $<$<CONFIG:Release,MinSizeRel>:-s>)

# g++ 12 at -O2 warns of overlapping memcpy inside std::string's operator+
# (GCC bug 105329, a false positive fixed in 13); the Linux build's g++ is the
# same version but inlines differently and does not warn.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
