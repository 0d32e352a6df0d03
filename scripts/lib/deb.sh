# Sourced by the scripts that make the .deb of a build tree
# (scripts/package.sh, scripts/build-arm64.sh).
#
#   make_deb NAME TREE
#
# runs CPack in the built folder TREE and prints the package's path on
# standard output; when CPack made none, shows what CPack said on standard
# error, with a line that starts with NAME, and fails.
make_deb() {
  local name="$1" tree="$2" log deb
  log=$(cd "$tree" && cpack -G DEB) || return
  deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
  if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "$log" >&2
    echo "$name: CPack made no package" >&2
    return 1
  fi
  echo "$deb"
}
