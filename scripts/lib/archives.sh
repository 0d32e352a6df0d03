# Sourced by the scripts and tests that open the release archives
# (scripts/release.sh makes them): scripts/npm-packages.sh and
# scripts/bundles.sh, which repack what they hold, and
# tests/package/archive_test.sh, which runs it.

# Unpacks the archive FILE (.tar.gz or .zip) into the folder DEST, where it
# makes the one folder the archive holds.
#   unpack_archive FILE DEST
unpack_archive() {
  case "$1" in
    *.zip) python3 -m zipfile -e "$1" "$2" ;;
    *) tar -xzf "$1" -C "$2" ;;
  esac
}

# Unpacks the three archives of VERSION in the folder DIST into the folder
# DEST: mirkel-VERSION-linux-x86_64/, mirkel-VERSION-linux-aarch64/ and
# mirkel-VERSION-windows-x86_64/.
#   unpack_release DIST VERSION DEST
unpack_release() {
  local archive
  for archive in linux-x86_64.tar.gz linux-aarch64.tar.gz windows-x86_64.zip; do
    unpack_archive "$1/mirkel-$2-$archive" "$3" || return
  done
}
