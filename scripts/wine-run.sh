#!/usr/bin/env bash
# Runs a Windows console program under Wine, quietly and without a display:
#
#   scripts/wine-run.sh [--prefix DIR] PROGRAM.exe [ARGUMENTS...]
#
# The Wine prefix is WINEPREFIX when set, else DIR, else a folder in the
# user's cache; it is made on first use (a few seconds), once even when
# several runs start together. Standard input, output, error and the exit
# status are the program's. The cmake/mingw-w64-x86_64.cmake toolchain
# names this script as the emulator, with one prefix per build folder.
set -euo pipefail

prefix=""
if [ "${1:-}" = --prefix ]; then
  prefix="$2"
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--prefix DIR] PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
prefix="${WINEPREFIX:-${prefix:-${XDG_CACHE_HOME:-$HOME/.cache}/mirkel/wine}}"
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac

# Debian's wine64 package puts its loader outside the PATH; the wine package
# adds a wrapper script that picks it.
if [ -x /usr/lib/wine/wine64 ]; then
  loader=/usr/lib/wine/wine64
  export WINELOADER="$loader"
elif command -v wine64 >/dev/null 2>&1; then
  loader=$(command -v wine64)
else
  loader=wine
fi

export WINEPREFIX="$prefix"
export WINEARCH=win64
# No debug channels; under a non-UTF-8 locale Wine garbles UTF-8 arguments.
export WINEDEBUG="${MIRKEL_WINEDEBUG:--all}"
export LC_ALL=C.UTF-8
# No Mono or Gecko installer prompts, no menu entries in $HOME, no windows.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Wine's server for the prefix stays up this many seconds after its last
# program ends (Debian starts it with none): runs one after another then
# take a quarter of a second instead of two.
persist="${MIRKEL_WINE_PERSIST:-10}"
if [ -x /usr/lib/wine/wineserver64 ]; then
  server=/usr/lib/wine/wineserver64
else
  server=$(command -v wineserver || true)
fi

mkdir -p "$prefix"
if [ -n "$server" ] && [ "$persist" != 0 ]; then
  # The server's socket: under /tmp/<name in the prefix's wineserver file>
  # on Debian, under /tmp/.wine-<uid> elsewhere.
  server_root="/tmp/.wine-$(id -u)"
  if [ -f "$prefix/wineserver" ]; then
    server_root="/tmp/$(<"$prefix/wineserver")"
  fi
  read -r dev ino < <(stat -c '%d %i' "$prefix")
  if [ ! -S "$(printf '%s/server-%x-%x/socket' "$server_root" "$dev" "$ino")" ]; then
    # Detaches at once; a second one started meanwhile just gives way.
    "$server" -p"$persist" </dev/null >/dev/null 2>&1 || true
  fi
fi

if [ ! -f "$prefix/.mirkel-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.mirkel-ready" ]; then
      "$loader" wineboot.exe --init </dev/null >/dev/null 2>&1
      touch "$prefix/.mirkel-ready"
    fi
  ) 9>"$prefix.lock"
fi

exec "$loader" "$@"
