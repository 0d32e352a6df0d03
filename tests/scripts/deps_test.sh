#!/usr/bin/env bash
# The build scripts leave the system's package configuration alone: no
# script names a path under /etc/apt but to remove the files earlier builds
# added there, and fetching a source package through the build cache's own
# apt configuration (its lists updated when they lack it, the download only
# listed) changes nothing under /etc/apt. Also the deb-src twins made of
# the system's deb822 entries, on a fixture. Exits 77 (skipped) when the
# cache folder cannot be written.
#   deps_test.sh <source folder>
set -euo pipefail
cd "$1"
fail() { echo "FAIL: $*"; exit 1; }

named=$(grep -rn '/etc/apt' scripts .ci bench | grep -v 'mirkel-deb-src' || true)
[ -z "$named" ] || fail "a build script names /etc/apt: $named"

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh apt-test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/fixture.sources" <<'SOURCES'
# a comment
Types: deb deb-src
URIs: http://archive.example/debian
Suites: stable
Components: main
 contrib

Types: deb
URIs: http://archive.example/debian
Suites: stable
Components: main
 contrib

Types: deb
URIs: http://off.example/debian
Enabled: no
Suites: stable
Components: main

Types: deb-src
URIs: http://src.example/debian
Suites: testing
Components: main
SOURCES
cat >"$work/want.sources" <<'SOURCES'
Types: deb-src
URIs: http://archive.example/debian
Suites: stable
Components: main
 contrib

Types: deb-src
URIs: http://src.example/debian
Suites: testing
Components: main
SOURCES
deb822_source_twins "$work/fixture.sources" | diff -u "$work/want.sources" - ||
  fail "the deb-src twins of the fixture"

mkdir -p "$sources_cache/apt" 2>/dev/null && [ -w "$sources_cache/apt" ] || {
  echo "skipped: $sources_cache/apt cannot be written"
  exit 77
}
snapshot() { find /etc/apt -printf '%p %m %s %T@\n' | sort; }
before=$(snapshot)
fetch_sources "$sources_cache/apt" "$work" --print-uris "curl=$(source_version libcurl4-openssl-dev)" \
  >"$work/uris" || fail "fetching curl's source listed nothing"
grep -q "curl_.*\.dsc" "$work/uris" || fail "no .dsc among: $(cat "$work/uris")"
after=$(snapshot)
[ "$before" = "$after" ] || fail "/etc/apt changed: $(diff <(echo "$before") <(echo "$after"))"
echo "ok: /etc/apt unchanged, $(grep -c "^'" "$work/uris") files of curl's source listed"
