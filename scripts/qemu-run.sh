#!/usr/bin/env bash
# Runs a 64-bit ARM Linux program on this machine with qemu-user:
#
#   scripts/qemu-run.sh PROGRAM [ARGUMENTS...]
#
# The program's loader, C library and other libraries are Debian's arm64
# packages installed through multiarch (libc6:arm64 and the rest, under
# /lib/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu), which
# scripts/build-arm64.sh installs: the prefix is the root (MIRKEL_QEMU_PREFIX
# names another). The cross toolchain's own copy of the C library
# (/usr/aarch64-linux-gnu) is not used: under it a program's second thread
# never starts.
# Standard input, output, error and the exit status are the program's. The
# cmake/aarch64-linux-gnu.cmake toolchain names this script as the emulator.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static || true)
if [ -z "$qemu" ]; then
  echo "qemu-run.sh: no qemu-aarch64 (Debian's qemu-user)" >&2
  exit 127
fi
exec "$qemu" -L "${MIRKEL_QEMU_PREFIX:-/}" "$@"
