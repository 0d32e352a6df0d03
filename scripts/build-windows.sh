#!/usr/bin/env bash
# Builds the 64-bit Windows program into build-win/ (or MIRKEL_WIN_BUILD_DIR)
# with Debian's mingw-w64 toolchain, from a fresh clone:
#
#   1. installs the Debian packages that are missing (needs root then);
#   2. builds libsodium, libcurl (Schannel, HTTP and HTTPS only) and
#      GoogleTest for Windows as static libraries, from Debian's own sources
#      of the versions installed for the Linux build, and copies the
#      nlohmann_json headers beside them, into a prefix in the cache folder
#      (MIRKEL_WIN_CACHE, default /var/cache/mirkel-win), keyed by those
#      versions and this recipe's number; a later run finds them there and
#      skips this step;
#   3. configures and builds the program with CMake (extra arguments go to
#      the configure step).
#
# MIRKEL_WIN_DEPS_ONLY=1 (or --deps-only) stops after step 2. The prefix is
# printed on the last line of standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$(pwd)

# Raise this when the way the dependencies are built changes.
recipe=2

triple=x86_64-w64-mingw32
build_dir="${MIRKEL_WIN_BUILD_DIR:-build-win}"
deps_only="${MIRKEL_WIN_DEPS_ONLY:-0}"
jobs="${MIRKEL_JOBS:-$(($(nproc) < 2 ? $(nproc) : 2))}"

cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --deps-only) deps_only=1 ;;
    *) cmake_args+=("$arg") ;;
  esac
done

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build-windows
cache_root="${MIRKEL_WIN_CACHE:-$cache_base/mirkel-win}"
forget_added_sources

# --- 1. packages ---------------------------------------------------------------
# The demo's packages name the versions the Windows dependencies are built
# at and the header-only one both builds share; GoogleTest's source comes
# from the tests' package.
install_missing "${demo_packages[@]}" libgtest-dev "${windows_packages[@]}"

# --- 2. the dependencies -------------------------------------------------------
sodium_version=$(source_version libsodium-dev)
curl_version=$(source_version libcurl4-openssl-dev)
gtest_version=$(source_version libgtest-dev)
json_version=$(source_version nlohmann-json3-dev)
gcc_version=$(package_version g++-mingw-w64-x86-64-posix)
cache_folder "$cache_root" \
  "r${recipe}_sodium-${sodium_version}_curl-${curl_version}_gtest-${gtest_version}_json-${json_version}_gcc-${gcc_version}"
say "dependency prefix: $prefix"

build_sodium() {
  local src="$1"
  cd "$src"
  autoreconf -fi
  ./configure --host="$triple" --prefix="$prefix" \
    --disable-shared --enable-static --disable-dependency-tracking \
    CC="$triple-gcc-posix" CFLAGS="-O2"
  make -j "$jobs"
  make install DESTDIR="$stage"
}

curl_configure=(
  --host="$triple" --disable-shared --enable-static --disable-dependency-tracking
  # Windows' own TLS, certificate store, IDN conversion and threads.
  --with-schannel --without-ca-bundle --without-ca-path --with-winidn
  --enable-threaded-resolver --disable-pthreads
  "${curl_http_only[@]}"
)
build_curl() {
  local src="$1"
  cd "$src"
  curl_openssl_flavour
  autoreconf -fi
  ./configure --prefix="$prefix" "${curl_configure[@]}" \
    CC="$triple-gcc-posix" CFLAGS="-O2"
  make -j "$jobs" -C lib
  make -C lib install DESTDIR="$stage"
  make -C include install DESTDIR="$stage"
  make install-pkgconfigDATA install-binSCRIPTS DESTDIR="$stage"
}

build_gtest() {
  cmake -S /usr/src/googletest -B "$work/gtest" \
    -DCMAKE_TOOLCHAIN_FILE="$source_root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
  cmake --build "$work/gtest" -j "$jobs"
  DESTDIR="$stage" cmake --install "$work/gtest"
}

# Headers only: the build machine's package serves the Windows build too,
# from the prefix so that none of the machine's other headers come along.
copy_json() {
  mkdir -p "$stage$prefix/include" "$stage$prefix/share/cmake"
  cp -a /usr/include/nlohmann "$stage$prefix/include/"
  cp -a /usr/share/cmake/nlohmann_json "$stage$prefix/share/cmake/"
}

build_dependencies() {
  local sources_at t
  stage="$work/stage"
  step "$logs" sodium-source unpack_source libsodium "$sodium_version" "$work"
  step "$logs" curl-source unpack_source curl "$curl_version" "$work"
  sources_at=$(now)
  t=$(now)
  (step "$logs" libsodium build_sodium "$(ls -d "$work"/libsodium-*/)")
  say "libsodium $sodium_version built in $(($(now) - t)) s"
  t=$(now)
  (step "$logs" curl build_curl "$(ls -d "$work"/curl-*/)")
  say "curl $curl_version built in $(($(now) - t)) s"
  t=$(now)
  (step "$logs" gtest build_gtest)
  say "googletest $gtest_version built in $(($(now) - t)) s"
  step "$logs" json copy_json
  rm -f "$stage$prefix"/lib/*.la
  cat >"$stage$prefix/mirkel-win-deps.txt" <<EOF
recipe $recipe
target $triple (g++-mingw-w64-x86-64-posix $gcc_version)
libsodium $sodium_version
curl $curl_version
googletest $gtest_version
nlohmann_json $json_version (headers)
curl configure: ${curl_configure[*]}
built in $(($(now) - started)) s (sources fetched in $((sources_at - started)) s)
EOF
  rm -rf "$prefix"
  mv "$stage$prefix" "$prefix"
  say "dependencies built in $(($(now) - started)) s"
}

build_once "$cache_root" "$prefix" build_dependencies

# --- 3. the program ------------------------------------------------------------
if [ "$deps_only" != 1 ]; then
  use_ccache
  cmake -S . -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${ccache_args[@]}" \
    -DMIRKEL_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-Release}" \
    ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
  cmake --build "$build_dir" -j "$jobs"
fi
echo "$prefix"
