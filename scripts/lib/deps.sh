# Shared by the scripts that build a dependency from Debian's own source of
# the version installed on this machine (scripts/build-curl.sh for Linux,
# scripts/build-windows.sh for Windows) into a cache folder. Sourced; the
# caller sets `say`, and `logs` before it calls `step`.

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive

now() { date +%s; }

# The source package version a binary package was built from.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    $sudo apt-get update -qq
    apt_updated=1
  fi
}

# Installs the packages named that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != "install ok installed" ]; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    apt_update
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
  fi
}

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

# Makes sure apt can fetch each "package=version" source named, adding
# deb-src entries and updating the lists when it cannot yet.
ensure_sources() {
  local want missing=0
  for want in "$@"; do have_source "${want%%=*}" "${want#*=}" || missing=1; done
  [ "$missing" = 0 ] && return 0
  ensure_deb_src
  apt_updated=0
  apt_update
  for want in "$@"; do
    if ! have_source "${want%%=*}" "${want#*=}"; then
      say "the configured suites lack the source of ${want%%=*} ${want#*=}"
      exit 1
    fi
  done
}

# Runs a step, stopping at its first failing command, with its output in
# the log folder; the end of the log is shown when it fails.
step() {
  local name="$1" rc
  shift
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

# Runs "$@" (which builds into the folder $prefix) once per cache: a second
# run waits for the first and then finds the folder complete.
build_once() {
  mkdir -p "$cache_root" 2>/dev/null || $sudo install -d -o "$(id -u)" -g "$(id -g)" "$cache_root"
  if [ -f "$prefix/.complete" ]; then
    say "found in the cache: $prefix"
    return 0
  fi
  exec 9>"$cache_root/.lock"
  flock 9
  if [ ! -f "$prefix/.complete" ]; then
    "$@"
  fi
  exec 9>&-
}
