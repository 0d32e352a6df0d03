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
cache_root="${MIRKEL_WIN_CACHE:-/var/cache/mirkel-win}"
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

say() { printf 'build-windows: %s\n' "$*" >&2; }
now() { date +%s; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive

# --- 1. packages ---------------------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  cmake make pkg-config dpkg-dev autoconf automake libtool patch xz-utils
  # The versions the Windows dependencies are built at, and the header-only
  # and source-only packages both builds share.
  libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev
)
apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    $sudo apt-get update -qq
    apt_updated=1
  fi
}
missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt_update
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

# --- 2. the dependencies -------------------------------------------------------
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
sodium_version=$(source_version libsodium-dev)
curl_version=$(source_version libcurl4-openssl-dev)
gtest_version=$(source_version libgtest-dev)
json_version=$(source_version nlohmann-json3-dev)
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
key="r${recipe}_sodium-${sodium_version}_curl-${curl_version}_gtest-${gtest_version}_json-${json_version}_gcc-${gcc_version}"
key=${key//:/_} # an epoch's colon has no place in a folder name
prefix="$cache_root/$key"
say "dependency prefix: $prefix"

# Adds deb-src twins of the configured deb entries, one-line and deb822
# alike, unless some deb-src entry is configured already.
ensure_deb_src() {
  local lists=() sources=() f
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*; do
    case "$f" in
      *.list) lists+=("$f") ;;
      *.sources) sources+=("$f") ;;
    esac
  done
  if { [ ${#lists[@]} -gt 0 ] && grep -qE '^[[:space:]]*deb-src[[:space:]]' "${lists[@]}"; } ||
     { [ ${#sources[@]} -gt 0 ] && grep -qiE '^Types:.*[[:space:]]deb-src([[:space:]]|$)' "${sources[@]}"; }; then
    return 0
  fi
  say "adding deb-src entries for the configured suites"
  if [ ${#lists[@]} -gt 0 ]; then
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "${lists[@]}" |
      $sudo tee /etc/apt/sources.list.d/mirkel-deb-src.list >/dev/null
  fi
  if [ ${#sources[@]} -gt 0 ]; then
    # Each stanza whose Types has deb and that is not disabled, with its
    # Types replaced; comments dropped, continuation lines kept.
    awk '
      function flush() {
        if (n > 0 && deb && !disabled) {
          if (printed) print ""
          for (i = 1; i <= n; i++) print lines[i]
          printed = 1
        }
        n = 0; deb = 0; disabled = 0
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1
        lines[++n] = "Types: deb-src"; next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
      { lines[++n] = $0 }
      END { flush() }
    ' "${sources[@]}" | $sudo tee /etc/apt/sources.list.d/mirkel-deb-src.sources >/dev/null
  fi
}

# True when apt knows the source package at exactly this version.
have_source() {
  local versions
  versions=$(apt-cache showsrc "$1" 2>/dev/null || true)
  grep -qxF "Version: $2" <<<"$versions"
}

# Runs a step, stopping at its first failing command, with its output in
# the log folder; the end of the log is shown when it fails.
logs=""
step() {
  local name="$1" rc
  shift
  set +e
  (set -e; "$@") >"$logs/$name.log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    say "$name failed; the end of $logs/$name.log:"
    tail -n 40 "$logs/$name.log" >&2
    exit 1
  fi
}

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
  # HTTP and HTTPS only.
  --enable-http --enable-proxy
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp
  --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap
  --disable-smb --disable-smtp --disable-gopher --disable-mqtt
  --disable-manual --disable-libcurl-option --disable-ares
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2
  --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-quiche --without-msh3
  --without-hyper --without-libssh2 --without-libssh --without-wolfssh
  --without-librtmp --without-libgsasl
)
build_curl() {
  local src="$1" p
  cd "$src"
  # Debian's last two patches make the GnuTLS and NSS flavours; the OpenSSL
  # flavour that libcurl4-openssl-dev is built from has neither.
  for p in 99_nss.patch 90_gnutls.patch; do
    if grep -qx "$p" debian/patches/series; then
      patch -R -p1 -s <"debian/patches/$p"
    fi
  done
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
  local started sources_at t
  started=$(now)
  if ! have_source libsodium "$sodium_version" || ! have_source curl "$curl_version"; then
    ensure_deb_src
    apt_updated=0
    apt_update
  fi
  if ! have_source libsodium "$sodium_version" || ! have_source curl "$curl_version"; then
    say "the configured suites lack the source of libsodium $sodium_version or curl $curl_version"
    exit 1
  fi
  work=$(mktemp -d "$cache_root/.build.XXXXXX")
  stage="$work/stage"
  logs="$cache_root/logs-$key"
  rm -rf "$logs"
  mkdir -p "$logs"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && step source apt-get source -q "libsodium=$sodium_version" "curl=$curl_version" </dev/null)
  sources_at=$(now)
  t=$(now)
  (step libsodium build_sodium "$(ls -d "$work"/libsodium-*/)")
  say "libsodium $sodium_version built in $(($(now) - t)) s"
  t=$(now)
  (step curl build_curl "$(ls -d "$work"/curl-*/)")
  say "curl $curl_version built in $(($(now) - t)) s"
  t=$(now)
  (step gtest build_gtest)
  say "googletest $gtest_version built in $(($(now) - t)) s"
  step json copy_json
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
  touch "$stage$prefix/.complete"
  rm -rf "$prefix"
  mv "$stage$prefix" "$prefix"
  rm -rf "$work"
  trap - EXIT
  say "dependencies built in $(($(now) - started)) s"
}

mkdir -p "$cache_root" 2>/dev/null || $sudo install -d -o "$(id -u)" -g "$(id -g)" "$cache_root"
if [ ! -f "$prefix/.complete" ]; then
  # One build at a time per cache; a second run waits and then finds it.
  exec 9>"$cache_root/.lock"
  flock 9
  if [ ! -f "$prefix/.complete" ]; then
    build_dependencies
  fi
  exec 9>&-
else
  say "dependencies found in the cache"
fi

# --- 3. the program ------------------------------------------------------------
if [ "$deps_only" != 1 ]; then
  cmake -S . -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DMIRKEL_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-Release}" \
    ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
  cmake --build "$build_dir" -j "$jobs"
fi
echo "$prefix"
