#!/usr/bin/env bash
# Makes the release in dist/ from this checkout (a fresh clone will do):
#
#   mirkel_VERSION_amd64.deb, mirkel_VERSION_arm64.deb
#   mirkel-VERSION-linux-x86_64.tar.gz, mirkel-VERSION-linux-aarch64.tar.gz
#   mirkel-VERSION-windows-x86_64.zip
#   mirkel-VERSION.tgz, mirkel-linux-x64-VERSION.tgz,
#   mirkel-linux-arm64-VERSION.tgz, mirkel-win32-x64-VERSION.tgz
#                          the npm packages, from the archives (scripts/npm-packages.sh)
#   mirkel-VERSION-linux.mcpb, mirkel-VERSION-win32.mcpb
#                          the MCP Bundles, from the archives (scripts/bundles.sh)
#   libmicrohttpd-MHDVERSION-source.tar
#   SHA256SUMS
#
# from the build trees the other scripts make: build/ (scripts/package.sh),
# build-arm64/ (scripts/build-arm64.sh) and build-win/ (scripts/build-windows.sh).
# Each is built by its script, which finds an up-to-date tree (as CI leaves
# them) with nothing to do, so nothing is built twice.
#
# A Linux archive holds one folder, mirkel-VERSION-linux-ARCH, runnable
# wherever it is unpacked: bin/ (mirkel and the portable mirkel-board),
# lib/mirkel/libcurl.so.4 (the program's own, found from bin/) and
# lib/mirkel/libmicrohttpd.so.12 (the board's, found through its RUNPATH),
# the manual pages and the bash completion under share/, README.md with the
# docs/ it links to, LICENSE and THIRD-PARTY-NOTICES. Its programs need
# nothing of the system but the C library (glibc 2.36 or later, checked here
# from the symbol versions they and the libraries need) and OpenSSL 3
# (libcurl's). The Windows
# archive holds mirkel.exe, README.md, docs/, LICENSE and THIRD-PARTY-NOTICES.
# The source tar holds what the shipped libmicrohttpd (LGPL) was built from:
# Debian's source package, the project's patch and the commands for each
# architecture (scripts/build-microhttpd.sh). Each archive is then unpacked
# and run by tests/package/archive_test.sh, each platform's npm package
# installed with the package mirkel and run by tests/package/npm_test.sh,
# and each bundle unpacked and its server started by
# tests/package/bundle_test.sh (MIRKEL_RELEASE_TEST=0 leaves that out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The oldest C library the Linux programs run with, as the README and
# docs/installing.md name it:
# the C++ runtime linked in takes arc4random (2.36) and _dl_find_object
# (2.35) from the C library it was built against, Debian 12's.
glibc_floor=2.36

say() { printf 'release: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

version=$(sed -n 's/^project(mirkel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(VERSION) in CMakeLists.txt"
# One time for every file of the archives: the last commit's.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

say "building (or finding built) build, build-arm64 and build-win"
scripts/package.sh >/dev/null
scripts/build-arm64.sh >/dev/null
scripts/build-windows.sh >/dev/null

rm -rf dist
mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cp "build/mirkel_${version}_amd64.deb" "build-arm64/mirkel_${version}_arm64.deb" dist/

# The newest GLIBC_ symbol version an ELF file needs.
glibc_needed() {
  readelf -W -V "$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1
}

# The libraries a Linux archive's file may need of the system: the C
# library's and OpenSSL 3's; and those the archive carries in lib/mirkel/
# (the folder CARRIED), found there through the file's RUNPATH.
check_needs() {
  local file="$1" carried="$2" lib newest
  while read -r lib; do
    case "$lib" in
      libc.so.6 | libm.so.6 | ld-linux-*.so.* | libssl.so.3 | libcrypto.so.3) ;;
      *)
        [ -f "$carried/$lib" ] || fail "$file needs $lib, which the archive neither carries nor may count on"
        readelf -d "$file" | grep -q '(RUNPATH).*\[\$ORIGIN/\.\./lib/mirkel[]:]' ||
          fail "$file needs $lib from lib/mirkel/ but has no RUNPATH \$ORIGIN/../lib/mirkel"
        ;;
    esac
  done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  newest=$(glibc_needed "$file")
  if [ "$(printf '%s\n%s\n' "$newest" "$glibc_floor" | sort -V | tail -n 1)" != "$glibc_floor" ]; then
    fail "$file needs glibc $newest, newer than the $glibc_floor the documents name"
  fi
  say "$(basename "$file") needs glibc $newest at most"
}

# No program of TREE links an LGPL library statically: its link map names
# no archive of the C library (libc.a, libm.a) or of libmicrohttpd.
check_static() {
  local tree="$1" map
  for map in "$tree/mirkel.map" "$tree/mirkel-board.map" "$tree/portable/mirkel-board.map"; do
    [ -f "$map" ] || fail "$map: no link map to check"
    ! grep -Eq '/(libc|libm|libmicrohttpd)\.a\b' "$map" ||
      fail "$map: linked statically: $(grep -Eo '[^ ]*/(libc|libm|libmicrohttpd)\.a\b' "$map" | sort -u | tr '\n' ' ')"
  done
  say "$tree: no C library or libmicrohttpd linked statically"
}

# linux_archive TREE PROCESSOR STRIP
linux_archive() {
  local tree="$1" processor="$2" strip="$3" name d f
  check_static "$tree"
  name="mirkel-$version-linux-$processor"
  d="$stage/$name"
  mkdir -p "$d/bin" "$d/lib/mirkel" "$d/share/man/man1" "$d/share/bash-completion/completions"
  "$strip" -o "$d/bin/mirkel" "$tree/mirkel"
  "$strip" -o "$d/bin/mirkel-board" "$tree/portable/mirkel-board"
  cp "$tree/lib/mirkel/libcurl.so.4" "$tree/lib/mirkel/libmicrohttpd.so.12" "$d/lib/mirkel/"
  for f in "$tree"/*.1.gz; do cp "$f" "$d/share/man/man1/"; done
  cp "$tree/mirkel.bash-completion" "$d/share/bash-completion/completions/mirkel"
  cp -r README.md LICENSE docs "$tree/THIRD-PARTY-NOTICES" "$d/"
  for f in "$d/bin/mirkel" "$d/bin/mirkel-board" "$d/lib/mirkel/libcurl.so.4" \
    "$d/lib/mirkel/libmicrohttpd.so.12"; do
    check_needs "$f" "$d/lib/mirkel"
  done
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -czf "dist/$name.tar.gz" "$name"
}

# The folder build-microhttpd.sh built a tree's libmicrohttpd in.
microhttpd_of() {
  sed -n 's/^MIRKEL_MICROHTTPD:PATH=//p' "$1/CMakeCache.txt"
}

# The source of the libmicrohttpd both Linux archives and both .debs carry:
# Debian's source package and the patch, the same for both architectures,
# and how each was built.
microhttpd_source() {
  local amd64 arm64 dsc name d f
  amd64="$(microhttpd_of build)/source"
  arm64="$(microhttpd_of build-arm64)/source"
  dsc=$(cd "$amd64" && ls -- *.dsc)
  for f in $(cd "$amd64" && ls | grep -v '^BUILD-'); do
    cmp -s "$amd64/$f" "$arm64/$f" || fail "the two architectures' libmicrohttpd differ in $f"
  done
  name="${dsc%.dsc}"
  name="${name/_/-}-source"
  d="$stage/$name"
  mkdir -p "$d"
  cp "$amd64"/* "$arm64"/BUILD-* "$d/"
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -cf "dist/$name.tar" "$name"
  for f in build/THIRD-PARTY-NOTICES build-arm64/THIRD-PARTY-NOTICES; do
    grep -qF "$name.tar" "$f" || fail "$f does not say where the source of libmicrohttpd is ($name.tar)"
  done
}

windows_archive() {
  local name="mirkel-$version-windows-x86_64" d
  d="$stage/$name"
  mkdir -p "$d"
  cp -r build-win/mirkel.exe README.md LICENSE docs build-win/THIRD-PARTY-NOTICES "$d/"
  (cd "$stage" && python3 -m zipfile -c "$root/dist/$name.zip" "$name")
}

for tree in build build-arm64; do
  [ -x "$tree/portable/mirkel-board" ] || fail "$tree has no portable/mirkel-board"
done
linux_archive build x86_64 strip
linux_archive build-arm64 aarch64 aarch64-linux-gnu-strip
windows_archive
scripts/npm-packages.sh dist "$version" >/dev/null
scripts/bundles.sh dist "$version" >/dev/null
microhttpd_source
(cd dist && sha256sum -- *.deb *.tar.gz *.zip *.tgz *.mcpb *.tar >SHA256SUMS)

for f in dist/*; do
  say "$(basename "$f"): $(stat -c %s "$f") bytes"
done

if [ "${MIRKEL_RELEASE_TEST:-1}" != 0 ]; then
  tests/package/archive_test.sh "dist/mirkel-$version-linux-x86_64.tar.gz" build
  tests/package/archive_test.sh "dist/mirkel-$version-linux-aarch64.tar.gz" build-arm64
  tests/package/archive_test.sh "dist/mirkel-$version-windows-x86_64.zip" \
    build/portable/mirkel-board build-win
  for platform in linux-x64 linux-arm64 win32-x64; do
    tests/package/npm_test.sh "dist/mirkel-$version.tgz" "dist/mirkel-$platform-$version.tgz"
  done
  for platform in linux win32; do
    tests/package/bundle_test.sh "dist/mirkel-$version-$platform.mcpb" build/portable/mirkel-board
  done
fi
echo "$root/dist"
