#!/usr/bin/env bash
# Makes the npm packages from the release archives in DIST (as
# scripts/release.sh leaves them there), with `npm pack`, into DIST:
#
#   mirkel-VERSION.tgz                the package `mirkel`: its command runs
#                                     the program of the machine's platform
#                                     package (scripts/npm/mirkel.js)
#   mirkel-linux-x64-VERSION.tgz      bin/ and lib/ of the Linux x86_64 archive
#   mirkel-linux-arm64-VERSION.tgz    bin/ and lib/ of the Linux aarch64 archive
#   mirkel-win32-x64-VERSION.tgz      mirkel.exe of the Windows archive
#
# Each platform package says its system and processor (and for Linux the C
# library) in `os`, `cpu` and `libc`, so that npm installs only the one that
# runs; `mirkel` names all three as optional dependencies. Each carries
# the archive's LICENSE and THIRD-PARTY-NOTICES. Prints the files made.
#   npm-packages.sh DIST VERSION
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "$1")
version="$2"

fail() { printf 'npm-packages: %s\n' "$*" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# shellcheck source=scripts/lib/archives.sh
source "$root/scripts/lib/archives.sh"
unpack_release "$dist" "$version" "$stage"

description="mirkel, the oktu board's command-line client and MCP tool server"

# platform_package NAME OS CPU LIBC ARCHIVE-FOLDER FILE...
platform_package() {
  local name="$1" os="$2" cpu="$3" libc="$4" from="$stage/$5" d f files=""
  shift 5
  d="$stage/npm/$name"
  mkdir -p "$d"
  for f in "$@" LICENSE THIRD-PARTY-NOTICES; do
    [ -e "$from/$f" ] || fail "no $f in $(basename "$from")"
    cp -a "$from/$f" "$d/"
    files+="${files:+, }\"$f\""
  done
  cat >"$d/package.json" <<JSON
{
  "name": "$name",
  "version": "$version",
  "description": "The $os $cpu programs of $description; installed by the package mirkel",
  "license": "Apache-2.0",
  "os": ["$os"],
  "cpu": ["$cpu"],${libc:+
  \"libc\": [\"$libc\"],}
  "preferUnplugged": true,
  "files": [$files]
}
JSON
  printf '# %s\n\nThe %s %s programs of mirkel. Install the package `mirkel` with it.\n' \
    "$name" "$os" "$cpu" >"$d/README.md"
}

platform_package mirkel-linux-x64 linux x64 glibc "mirkel-$version-linux-x86_64" bin lib
platform_package mirkel-linux-arm64 linux arm64 glibc "mirkel-$version-linux-aarch64" bin lib
platform_package mirkel-win32-x64 win32 x64 "" "mirkel-$version-windows-x86_64" mirkel.exe

d="$stage/npm/mirkel"
mkdir -p "$d/bin"
cp "$root/scripts/npm/mirkel.js" "$d/bin/mirkel.js"
chmod 755 "$d/bin/mirkel.js"
cp "$stage/mirkel-$version-linux-x86_64/README.md" "$stage/mirkel-$version-linux-x86_64/LICENSE" "$d/"
cat >"$d/package.json" <<JSON
{
  "name": "mirkel",
  "version": "$version",
  "description": "$description",
  "license": "Apache-2.0",
  "bin": {"mirkel": "bin/mirkel.js"},
  "engines": {"node": ">=18"},
  "optionalDependencies": {
    "mirkel-linux-x64": "$version",
    "mirkel-linux-arm64": "$version",
    "mirkel-win32-x64": "$version"
  },
  "files": ["bin/mirkel.js"]
}
JSON

for name in mirkel mirkel-linux-x64 mirkel-linux-arm64 mirkel-win32-x64; do
  (cd "$stage/npm/$name" && npm pack --silent --pack-destination "$dist") >/dev/null ||
    fail "npm pack failed for $name"
  [ -f "$dist/$name-$version.tgz" ] || fail "npm pack made no $name-$version.tgz"
  echo "$dist/$name-$version.tgz"
done
