# Shared by the scripts that install Debian packages (scripts/setup.sh) and
# that build a dependency from Debian's own source of the version installed
# on this machine (scripts/build-curl.sh and scripts/build-microhttpd.sh for
# Linux, scripts/build-windows.sh for Windows) into a cache folder. Sourced,
# with the name its messages start with:
#
#   source scripts/lib/deps.sh build-curl
#
# Every input of a function here is one of its parameters or a variable its
# comment names. Such a build goes: target_arch_for_build and
# install_build_tools (or install_missing), the versions of the source
# packages, cache_folder for the folder keyed by them, and build_once with
# the function that unpacks the sources (unpack_source) and builds them a
# step at a time (step). Source packages
# are fetched through apt's own configuration kept in the cache folder
# (fetch_sources), so a build writes no file outside the clone and the cache
# and leaves the system's package configuration as it found it.

deps_name="$1"
say() { printf '%s: %s\n' "$deps_name" "$*" >&2; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
native_arch=$(dpkg --print-architecture)

now() { date +%s; }

# The folder the caches of the build scripts live in: Debian's source
# packages (mirkel-sources), the libraries built from them (mirkel-curl,
# mirkel-microhttpd, mirkel-win) and the compiler cache (mirkel-ccache).
# MIRKEL_CACHE_ROOT names another, for a run that is to start cold without
# emptying a kept machine's caches.
cache_base="${MIRKEL_CACHE_ROOT:-/var/cache}"

# Makes the folder DIR of a cache, owned by this user when it needs root.
make_cache_dir() {
  mkdir -p "$1" 2>/dev/null || $sudo install -d -o "$(id -u)" -g "$(id -g)" "$1"
}

# Debian's ccache for every build tree, its cache under the cache root, so
# that a kept machine and a fresh clone in another folder reuse what an
# earlier build compiled. Sets ccache_args, the CMake arguments that make a
# tree use it (none without ccache).
use_ccache() {
  ccache_args=()
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_DIR="${CCACHE_DIR:-$cache_base/mirkel-ccache}"
  if ! make_cache_dir "$CCACHE_DIR" 2>/dev/null; then
    say "building without ccache: $CCACHE_DIR cannot be made"
    return 0
  fi
  # Paths inside the clone hashed relative to it, and the build folder not
  # hashed at all: another clone's objects are this one's.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd -P)}"
  export CCACHE_NOHASHDIR=1
  ccache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# The packages of each job, installed by scripts/setup.sh in one step. The
# demo's: the build and the program's own libcurl (scripts/build-curl.sh).
demo_packages=(
  cmake make g++ pkg-config ccache
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev
  libsqlite3-dev libmicrohttpd-dev libssl-dev
  dpkg-dev autoconf automake libtool patch xz-utils
)
# What the tests add: GoogleTest, the benchmarks' library, the character
# database the printable table is checked against, valgrind, the manual
# page's formatter, file and python3 (the .deb and its install test), the
# board's view in Debian's chromium with a font for its Chinese, and node
# for the interop test's MCP client.
test_packages=(
  libgtest-dev libbenchmark-dev unicode-data valgrind
  man-db groff-base file python3
  chromium fonts-wqy-microhei
)
# The fuzzers' and the sanitizer tree's compiler.
clang_packages=(clang-14 libclang-rt-14-dev)
# The arm64 programs: the cross compiler, qemu-user, and the arm64
# development packages through multiarch (dpkg needs the architecture
# added first: add_arm64).
arm64_packages=(
  g++-aarch64-linux-gnu qemu-user
  libc6:arm64 libc6-dev:arm64 libstdc++6:arm64
  libsodium-dev:arm64 libssl-dev:arm64 libcurl4-openssl-dev:arm64
  libsqlite3-dev:arm64 libmicrohttpd-dev:arm64 libgtest-dev:arm64
)
# The Windows program: mingw-w64 and Wine.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
)

add_arm64() {
  if [ "$native_arch" != arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    say "adding the arm64 architecture to dpkg"
    $sudo dpkg --add-architecture arm64
  fi
}

# A field (Version, source:Version, Status) of the installed package PKG
# for this machine's architecture, or of PKG:ARCH when the name says one;
# packages for every architecture ("all") are found by either. With the same
# package installed for two architectures an unqualified query prints both.
package_field() {
  local pkg="$1" field="$2"
  case "$pkg" in
    *:*) dpkg-query -W -f="\${$field}" "$pkg" 2>/dev/null ;;
    *) dpkg-query -W -f="\${$field}" "$pkg:$native_arch" 2>/dev/null ||
         dpkg-query -W -f="\${$field}" "$pkg:all" 2>/dev/null ;;
  esac
}

# The architecture a dependency is built for: MIRKEL_ARCH (a Debian name),
# else this machine's. Sets target_arch, and for a cross build host_triple
# (aarch64-linux-gnu) and cross_gcc, the package of its C compiler; both are
# empty for a native build.
target_arch_for_build() {
  target_arch="${MIRKEL_ARCH:-$native_arch}"
  host_triple=""
  cross_gcc=""
  if [ "$target_arch" != "$native_arch" ]; then
    host_triple=$(dpkg-architecture -a "$target_arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
    cross_gcc="gcc-$host_triple"
  fi
}

# Installs what building a C library from Debian's source takes (gcc, make,
# pkg-config, dpkg-dev, patch, xz-utils, and for a cross build the compiler
# target_arch_for_build named in cross_gcc) and the packages PKG named, when
# missing; sets gcc_version, the version of the compiler the build uses.
#   install_build_tools PKG...
install_build_tools() {
  install_missing gcc make pkg-config dpkg-dev patch xz-utils "$@" ${cross_gcc:+"$cross_gcc"}
  gcc_version=$(package_version "${cross_gcc:-gcc}")
}

# Debian's build flag NAME (CFLAGS, CPPFLAGS, LDFLAGS) for the architecture ARCH.
#   build_flags ARCH NAME
build_flags() { DEB_HOST_ARCH="$1" dpkg-buildflags --get "$2"; }

# The version of an installed package, and of the source it was built from.
package_version() { package_field "$1" Version; }
source_version() { package_field "$1" source:Version; }

# Installs the packages named that are missing, updating the system's lists
# first when there are any.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if [ "$(package_field "$p" Status || true)" != "install ok installed" ]; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ] && [ "${MIRKEL_PACKAGES_READY:-0}" = 1 ]; then
    # CI installed every stage's packages in one step before the stages
    # started: one stage's apt must not take the package database from
    # under another stage's package test.
    say "not installing, every package was installed in one step: ${missing[*]}"
  elif [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    local started
    started=$(now)
    # Another apt at work (a second build script, the system's own) is
    # waited for rather than failed on.
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      "${missing[@]}" </dev/null >/dev/null
    say "installed ${#missing[@]} packages in $(($(now) - started)) s"
  fi
}

# Earlier builds added deb-src twins of the system's entries to its own
# configuration, under these names; they are this project's files.
forget_added_sources() {
  local f
  for f in /etc/apt/sources.list.d/mirkel-deb-src.list /etc/apt/sources.list.d/mirkel-deb-src.sources; do
    if [ -e "$f" ]; then
      say "removing $f, which an earlier build added"
      $sudo rm -f "$f" || say "could not remove $f"
    fi
  done
}

# Writes into the folder DIR an apt configuration of its own: deb-src
# entries for every archive and suite the system's entries name (one-line
# and deb822 alike, disabled ones left out), with its own lists and cache,
# and none of the hooks the system runs after an update.
write_private_apt() {
  local dir="$1" main parts f lists=() sources=()
  eval "$(apt-config shell main Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  [ -f "$main" ] && lists+=("$main")
  for f in "$parts"*; do
    case "$f" in
      */mirkel-deb-src.*) ;;
      *.list) lists+=("$f") ;;
      *.sources) sources+=("$f") ;;
    esac
  done
  mkdir -p "$dir/sources.list.d" "$dir/lists" "$dir/cache"
  : >"$dir/sources.list"
  if [ ${#lists[@]} -gt 0 ]; then
    sed -nE 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "${lists[@]}" |
      awk '!seen[$0]++' >"$dir/sources.list"
  fi
  : >"$dir/sources.list.d/system.sources"
  if [ ${#sources[@]} -gt 0 ]; then
    deb822_source_twins "${sources[@]}" >"$dir/sources.list.d/system.sources"
  fi
  cat >"$dir/apt.conf" <<EOF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
}

# Each deb822 stanza whose Types has deb or deb-src and that is not
# disabled, as a deb-src stanza, once; comments dropped, continuations kept.
deb822_source_twins() {
  awk '
    function flush(   text, i) {
      if (n > 0 && src && !disabled) {
        text = ""
        for (i = 1; i <= n; i++) text = text lines[i] "\n"
        if (!(text in seen)) {
          seen[text] = 1
          if (printed) print ""
          printf "%s", text
          printed = 1
        }
      }
      n = 0; src = 0; disabled = 0
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    tolower($1) == "types:" {
      for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") src = 1
      lines[++n] = "Types: deb-src"; next
    }
    tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
    { lines[++n] = $0 }
    END { flush() }
  ' "$@"
}

# True when the private apt in DIR knows the source package PKG at VERSION.
have_source() {
  local versions
  versions=$(apt-cache -c "$1/apt.conf" showsrc "$2" 2>/dev/null || true)
  grep -qxF "Version: $3" <<<"$versions"
}

# Fetches each "package=version" source named into the folder DEST through
# the private apt configuration in the folder APT_DIR (in a cache), updating
# its lists when they lack one; one fetch at a time for each APT_DIR. apt-get
# options of one word may come before the sources:
#   fetch_sources APT_DIR DEST [--print-uris] curl=7.88.1-10 ...
fetch_sources() {
  local dir="$1" dest="$2"
  shift 2
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  (
    flock 8
    write_private_apt "$dir"
    local want missing=0 names=()
    for want in "$@"; do
      case "$want" in
        -*) ;;
        *) names+=("$want"); have_source "$dir" "${want%%=*}" "${want#*=}" || missing=1 ;;
      esac
    done
    if [ "$missing" = 1 ]; then
      say "updating the source lists in $dir"
      apt-get -c "$dir/apt.conf" update -qq </dev/null
      for want in "${names[@]}"; do
        if ! have_source "$dir" "${want%%=*}" "${want#*=}"; then
          say "the configured suites lack the source of ${want%%=*} ${want#*=}"
          exit 1
        fi
      done
    fi
    cd "$dest" && apt-get -c "$dir/apt.conf" source -q "$@" </dev/null
  ) 8>"$dir/.lock"
}

# Debian's source packages, each fetched once per cache and shared by every
# architecture's build of it.
sources_cache="$cache_base/mirkel-sources"

# Unpacks Debian's source package NAME at VERSION into the folder DEST (as
# DEST/NAME-UPSTREAM_VERSION/, as apt-get source does), fetching it into
# mirkel-sources/NAME_VERSION/ first when an earlier build has not.
#   unpack_source NAME VERSION DEST
unpack_source() {
  local name="$1" version="$2" dest="$3" dir dsc
  dir="$sources_cache/${name}_${version//:/_}"
  make_cache_dir "$sources_cache"
  (
    flock 7
    if [ ! -f "$dir/.complete" ]; then
      rm -rf "$dir"
      mkdir -p "$dir"
      fetch_sources "$sources_cache/apt" "$dir" --download-only "$name=$version"
      touch "$dir/.complete"
    fi
  ) 7>"$sources_cache/.lock-$name"
  dsc=$(ls "$dir"/*.dsc)
  # apt verified every file against the archive's signed lists.
  (cd "$dest" && dpkg-source -q --no-check -x "$dsc")
}

# Runs a step, stopping at its first failing command, with its output in
# LOGS/NAME.log; the end of the log is shown when it fails.
#   step LOGS NAME COMMAND...
step() {
  local logs="$1" name="$2" rc
  shift 2
  set +e
  (set -e; "$@") >"$logs/$name.log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    say "$name failed (exit $rc); the end of $logs/$name.log:"
    tail -n 40 "$logs/$name.log" >&2
    exit 1
  fi
}

# Debian's last two patches of curl make its GnuTLS and NSS flavours; the
# OpenSSL flavour that libcurl4-openssl-dev is built from has neither.
curl_openssl_flavour() {
  local p
  for p in 99_nss.patch 90_gnutls.patch; do
    if grep -qx "$p" debian/patches/series; then
      patch -R -p1 -s <"debian/patches/$p"
    fi
  done
}

# What both programs' libcurl leaves out: everything but HTTP and HTTPS.
curl_http_only=(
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

# The folder of the cache folder CACHE_ROOT that the build named KEY goes
# into (an epoch's colon has no place in a folder name): sets key and
# prefix.
#   cache_folder CACHE_ROOT KEY
cache_folder() {
  key=${2//:/_}
  prefix="$1/$key"
}

# Copies the shared library FROM to TO without its symbols, as Debian ships
# its libraries, with the target's strip in a cross build (host_triple).
#   strip_library FROM TO
strip_library() { "${host_triple:+$host_triple-}strip" --strip-unneeded -o "$2" "$1"; }

# Writes FILE, the record of a library built into a cache folder: the
# recipe's number (recipe), the architecture (target_arch), the line WHAT,
# the compiler's version (gcc_version), the arguments ARGS given to
# configure and the seconds since the build started (started).
#   write_build_record FILE WHAT ARGS...
write_build_record() {
  local file="$1" what="$2"
  shift 2
  cat >"$file" <<EOF
recipe $recipe
architecture $target_arch
$what
gcc $gcc_version
configure: $*
built in $(($(now) - started)) s
EOF
}

# Runs COMMAND, which builds into the folder PREFIX of the cache folder
# CACHE_ROOT, once per cache: a second run for the same PREFIX waits for the
# first and then finds the folder complete; builds of other prefixes
# (another architecture's) go on side by side. COMMAND runs with `started`
# (the time it started), `work` (a scratch folder in the cache, removed
# afterwards, failed or not) and `logs` (CACHE_ROOT/logs-NAME for the folder
# PREFIX/NAME, emptied, for step); the folder PREFIX counts as complete
# once it has returned.
#   build_once CACHE_ROOT PREFIX COMMAND...
build_once() {
  local cache_root="$1" prefix="$2"
  shift 2
  make_cache_dir "$cache_root"
  if [ -f "$prefix/.complete" ]; then
    say "found in the cache: $prefix"
    return 0
  fi
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.complete" ]; then
    started=$(now)
    work=$(mktemp -d "$cache_root/.build.XXXXXX")
    logs="$cache_root/logs-$(basename "$prefix")"
    rm -rf "$logs"
    mkdir -p "$logs"
    trap 'rm -rf "$work"' EXIT
    "$@"
    touch "$prefix/.complete"
    rm -rf "$work"
    trap - EXIT
  fi
  exec 9>&-
}
