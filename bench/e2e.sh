#!/usr/bin/env bash
# The end-to-end benchmark: build/mirkel against the tools an agent developer
# would otherwise use, in one run, against a local nginx on 127.0.0.1 that
# answers from memory over keep-alive, in plain HTTP and over TLS with a
# certificate from an authority made for the run (trusted through
# SSL_CERT_FILE, curl's --cacert and Node's NODE_EXTRA_CA_CERTS; for the
# one-shot HTTPS rows, added to a copy of the system's trust that both
# programs see in a private mount namespace: root or user namespaces; one of
# them with SSL_CERT_FILE and SSL_CERT_DIR naming that trust's own bundle and
# folder).
#
#   bench/e2e.sh            installs what is missing, builds, measures, prints
#                           each figure with its ratio; exits 1 when a target
#                           is missed
#
# Settings (environment): ROUNDS (5): rounds of each comparison, alternating
# the two sides, best round of each side counted; CALLS (2000), LISTS (5000);
# RUNS (200): one-shot runs a round (the one-shot commands and curl take
# turns run by run, ROUNDS x RUNS each, medians compared); BIG_MIB (64).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${ROUNDS:-5}
calls=${CALLS:-2000}
lists=${LISTS:-5000}
runs=${RUNS:-200}
big_mib=${BIG_MIB:-64}
build=${MIRKEL_BUILD_DIR:-build}

# --- set-up ------------------------------------------------------------------
scripts/setup.sh
need=()
for tool in nginx:nginx jq:jq curl:curl python3:python3 openssl:openssl; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || [ -x "/usr/sbin/${tool%%:*}" ] || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
# Trust is set below for each side; none comes from the caller's environment.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE NODE_EXTRA_CA_CERTS
scripts/build.sh -DMIRKEL_BENCHMARKS=ON >/dev/null
(cd bench/ts && { [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error; })

mirkel="$root/$build/mirkel"
driver="$root/$build/mirkel_e2e_driver"
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== answers: 2 KB from memory, and a ${big_mib} MiB leaderboard" >&2
python3 bench/make_answers.py "$work" "$big_mib"
chmod -R a+rX "$work"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port) tls_port=$(free_port)
# The authority and the service's certificate, made for this run alone.
mkdir "$work/tls"
(
  cd "$work/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
    -days 2 -subj "/CN=mirkel bench authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr \
    -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext.cnf
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem \
    -extfile ext.cnf 2>/dev/null
  cat leaf.pem ca.pem >chain.pem
)
ca="$work/tls/ca.pem"
export SSL_CERT_FILE="$ca"  # the program's trust (plain HTTP runs never read it)
# The system's trust with the authority added, for the one-shot HTTPS rows:
# a copy of /etc/ssl/certs (its bundle and its hashed folder), seen in its
# place by both programs through a private mount namespace, so that each
# runs with its own default trust as users meet it (curl reads the bundle;
# mirkel looks the issuer up in the hashed folder).
system_certs="$work/system-certs"
cp -a /etc/ssl/certs "$system_certs"
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  rm -f "$system_certs/ca-certificates.crt"
  cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$system_certs/ca-certificates.crt"
fi
cp "$ca" "$system_certs/mirkel-bench-authority.pem"
ln -s mirkel-bench-authority.pem "$system_certs/$(openssl x509 -hash -noout -in "$ca").0"
namespace=()
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  namespace=(unshare -m)
elif unshare -rm true 2>/dev/null; then
  namespace=(unshare -rm)
fi
in_system_trust() { # in_system_trust COMMAND...: runs it with the copy as /etc/ssl/certs
  "${namespace[@]}" bash -c 'mount --bind "$0" /etc/ssl/certs && exec env -u SSL_CERT_FILE "$@"' \
    "$system_certs" "$@"
}
sed -e "s#@WORK@#$work#g" -e "s#@PORT@#$port#g" -e "s#@TLSPORT@#$tls_port#g" \
  bench/nginx.conf.in >"$work/nginx.conf"
"$nginx_bin" -c "$work/nginx.conf" -p "$work" 2>/dev/null
base="http://127.0.0.1:$port"
tbase="https://127.0.0.1:$tls_port"
for _ in $(seq 100); do curl -s -o /dev/null "$base/api/market/get" && break; sleep 0.05; done
curl -sf --cacert "$ca" -o /dev/null "$tbase/api/market/get" || { echo "nginx: no TLS answer" >&2; exit 1; }

"$mirkel" -key "$work/key.json" genkey >/dev/null 2>&1
echo '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' | "$mirkel" mcp -url "$base" 2>/dev/null |
  python3 -c 'import json,sys; json.dump(json.loads(sys.stdin.read())["result"]["tools"], sys.stdout)' \
    >"$work/catalogue.json"
ts_server=(node "$root/bench/ts/server.mjs" "$work/catalogue.json" "$base")
ts_tls_server=(env NODE_EXTRA_CA_CERTS="$ca" node "$root/bench/ts/server.mjs" "$work/catalogue.json" "$tbase")

# --- helpers -----------------------------------------------------------------
field() { # field NAME LINE
  awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' <<<"$2"
}
best() { # best max|min VALUES...
  local how=$1; shift
  printf '%s\n' "$@" | sort -g | { if [ "$how" = max ]; then tail -n 1; else head -n 1; fi; }
}
failures=0
report() { # report WHAT MIRKEL OTHER RATIO TARGET OK
  local verdict=met
  [ "$6" = 1 ] || { verdict=MISSED; failures=$((failures + 1)); }
  printf '%-54s %14s %14s %9s  %-22s %s\n' "$1" "$2" "$3" "$4" "$5" "$verdict"
}
inform() { # inform WHAT MIRKEL OTHER RATIO: a figure with no target
  printf '%-54s %14s %14s %9s  %-22s %s\n' "$1" "$2" "$3" "$4" "-" "(for information)"
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
holds() { python3 -c "print(1 if $1 else 0)"; }
connections() { # the connections nginx accepted for requests with this id
  awk -v id="id=$1" '{ n = length(id); if (substr($2, length($2) - n + 1) == id) print $1 }' \
    "$work/access.log" | sort -u | wc -l
}
flush_log() {
  kill -USR1 "$(cat "$work/nginx.pid")"  # reopens the log, writing out its buffer
  sleep 0.5
}

# --- tool calls ----------------------------------------------------------------
echo "== $calls tools/call, one at a time, $rounds rounds each" >&2
m_rates=() t_rates=() m_peak=0 floor_rates=() mm_rates=()
seq "$calls" | sed "s#.*#url = \"$base/api/market/get?id=floor\"#" >"$work/urls.cfg"
echo "url = \"$base/api/market/get?id=floor\"" >"$work/url1.cfg"
for r in $(seq "$rounds"); do
  line=$("$driver" calls "$calls" oktu_get "{\"id\":\"m$r\"}" -- "$mirkel" mcp -url "$base")
  [ "$(field ok "$line")" = "$calls" ] || { echo "mirkel: bad answers: $line" >&2; exit 1; }
  m_rates+=("$(field rate "$line")")
  peak=$(field peak_kb "$line")
  [ "$peak" -gt "$m_peak" ] && m_peak=$peak
  # The same calls in the stateless era: no handshake, each with its _meta.
  line=$("$driver" modern-calls "$calls" oktu_get "{\"id\":\"n$r\"}" -- "$mirkel" mcp -url "$base")
  [ "$(field ok "$line")" = "$calls" ] || { echo "mirkel, modern era: bad answers: $line" >&2; exit 1; }
  mm_rates+=("$(field rate "$line")")
  line=$("$driver" calls "$calls" oktu_get "{\"id\":\"t$r\"}" -- "${ts_server[@]}")
  [ "$(field ok "$line")" = "$calls" ] || { echo "TypeScript server: bad answers: $line" >&2; exit 1; }
  t_rates+=("$(field rate "$line")")
  t_peak=$(field peak_kb "$line")
  # The floor: curl with all the URLs on one connection, less its start-up.
  all=$(field median_ms "$("$driver" runs 1 -- curl -s -K "$work/urls.cfg")")
  one=$(field median_ms "$("$driver" runs 5 -- curl -s -K "$work/url1.cfg")")
  floor_rates+=("$(python3 -c "print(round($calls / (($all - $one) / 1000)))")")
done
flush_log
conn_ok=1 conn_seen=""
for r in $(seq "$rounds"); do
  n=$(connections "m$r")
  conn_seen+="$n "
  [ "$n" = 1 ] || conn_ok=0
done
m_rate=$(best max "${m_rates[@]}") t_rate=$(best max "${t_rates[@]}") floor=$(best max "${floor_rates[@]}")
mm_rate=$(best max "${mm_rates[@]}")

echo "== $calls tools/call over TLS, one at a time, $rounds rounds each" >&2
ms_rates=() ts_rates=()
for r in $(seq "$rounds"); do
  line=$("$driver" calls "$calls" oktu_get "{\"id\":\"s$r\"}" -- "$mirkel" mcp -url "$tbase")
  [ "$(field ok "$line")" = "$calls" ] || { echo "mirkel over TLS: bad answers: $line" >&2; exit 1; }
  ms_rates+=("$(field rate "$line")")
  line=$("$driver" calls "$calls" oktu_get "{\"id\":\"u$r\"}" -- "${ts_tls_server[@]}")
  [ "$(field ok "$line")" = "$calls" ] || { echo "TypeScript server over TLS: bad answers: $line" >&2; exit 1; }
  ts_rates+=("$(field rate "$line")")
done
flush_log
tls_conn_ok=1 tls_conn_seen=""
for r in $(seq "$rounds"); do
  n=$(connections "s$r")  # each TLS connection is one handshake
  tls_conn_seen+="$n "
  [ "$n" = 1 ] || tls_conn_ok=0
done
ms_rate=$(best max "${ms_rates[@]}") ts_rate=$(best max "${ts_rates[@]}")

# --- tools/list ----------------------------------------------------------------
echo "== $lists tools/list, one at a time" >&2
ml=() tl=()
for r in $(seq "$rounds"); do
  ml+=("$(field rate "$("$driver" list "$lists" -- "$mirkel" mcp -url "$base")")")
  tl+=("$(field rate "$("$driver" list "$lists" -- "${ts_server[@]}")")")
done
ml_rate=$(best max "${ml[@]}") tl_rate=$(best max "${tl[@]}")

# --- one-shot commands ---------------------------------------------------------
echo "== one-shot commands, $((runs * rounds)) runs each" >&2
# Both variables naming the system's own bundle and folder, as many machine
# images set them for every process (curl's own variable too).
system_variables=(env SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt SSL_CERT_DIR=/etc/ssl/certs
  CURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt)
oneshot() { # oneshot NAME [-system|-variables] MIRKEL_ARGS... -- CURL_ARGS...
  # The two take turns run by run, so that both meet the same machine.
  # -system: both with the system's trust (in_system_trust); -variables:
  # the same, with the variables above set.
  local name=$1; shift
  local wrap=()
  if [ "$1" = -system ] || [ "$1" = -variables ]; then
    [ "$1" = -variables ] && wrap=("${system_variables[@]}")
    shift
    if [ ${#namespace[@]} -eq 0 ]; then
      oneshot_lines+=("$name - -")
      return
    fi
    wrap=(in_system_trust ${wrap[@]+"${wrap[@]}"})
  fi
  local m_args=()
  while [ "$1" != -- ]; do m_args+=("$1"); shift; done
  shift
  local line m c
  line=$(${wrap[@]+"${wrap[@]}"} "$driver" pair $((runs * rounds)) -- "$mirkel" "${m_args[@]}" -- curl -s "$@")
  m=$(field median_ms "$line") c=$(field median_ms_b "$line")
  oneshot_lines+=("$name $m $c")
}
oneshot_lines=()
oneshot leaderboard -base "$base" leaderboard -- "$base/api/market/leaderboard"
oneshot whoami -base "$base" -key "$work/key.json" whoami -- -H "X-Oktu-Assertion: x" "$base/api/market/whoami"
oneshot https_leaderboard -system -base "$tbase" leaderboard -- "$tbase/api/market/leaderboard"
oneshot https_whoami -system -base "$tbase" -key "$work/key.json" whoami -- -H "X-Oktu-Assertion: x" "$tbase/api/market/whoami"
oneshot vars_leaderboard -variables -base "$tbase" leaderboard -- "$tbase/api/market/leaderboard"
oneshot file_leaderboard -base "$tbase" leaderboard -- --cacert "$ca" "$tbase/api/market/leaderboard"

# --- the large answer -----------------------------------------------------------
echo "== a ${big_mib} MiB answer through leaderboard, and jq -S ." >&2
"$mirkel" -base "$base/big" leaderboard >"$work/printed" 2>/dev/null
same=0
cmp -s "$work/printed" "$work/expected" && same=1
rm -f "$work/printed"
bm=() bj=() bm_peak=0 bj_peak=0
for r in $(seq "$rounds"); do
  line=$("$driver" runs 1 -- "$mirkel" -base "$base/big" leaderboard)
  bm+=("$(field median_ms "$line")")
  [ "$(field peak_kb "$line")" -gt "$bm_peak" ] && bm_peak=$(field peak_kb "$line")
  line=$("$driver" runs 1 -- jq -S . "$work/www/big/api/market/leaderboard")
  bj+=("$(field median_ms "$line")")
  [ "$(field peak_kb "$line")" -gt "$bj_peak" ] && bj_peak=$(field peak_kb "$line")
done
big_m=$(best min "${bm[@]}") big_j=$(best min "${bj[@]}")

# --- commands that send nothing ---------------------------------------------------
quiet_ok=1 loaded=""
for args in "genkey -key $work/new.json" "-h" "post -nosuch" "post -key $work/key.json"; do
  # shellcheck disable=SC2086
  if LD_DEBUG=files "$mirkel" $args 2>&1 >/dev/null | grep -q 'file=libcurl'; then
    quiet_ok=0
    loaded+="[$args] "
  fi
done

# --- the figures ------------------------------------------------------------------
echo
printf '%-54s %14s %14s %9s  %-22s %s\n' "figure" "mirkel" "alternative" "ratio" "target" ""
report "tool calls/s vs TypeScript SDK server" "$m_rate" "$t_rate" "$(ratio "$m_rate" "$t_rate")" ">= 10 x" "$(holds "$m_rate >= 10 * $t_rate")"
report "modern-era tool calls/s vs legacy era" "$mm_rate" "$m_rate" "$(ratio "$mm_rate" "$m_rate")" ">= 0.95 x" "$(holds "$mm_rate >= 0.95 * $m_rate")"
report "tool calls/s vs curl keep-alive floor" "$m_rate" "$floor" "$(ratio "$m_rate" "$floor")" ">= 0.6 x" "$(holds "$m_rate >= 0.6 * $floor")"
report "tool server connections (per run)" "${conn_seen% }" "-" "-" "exactly 1" "$conn_ok"
report "HTTPS tool calls/s vs TypeScript SDK server" "$ms_rate" "$ts_rate" "$(ratio "$ms_rate" "$ts_rate")" ">= 10 x" "$(holds "$ms_rate >= 10 * $ts_rate")"
report "HTTPS tool server handshakes (per run)" "${tls_conn_seen% }" "-" "-" "exactly 1" "$tls_conn_ok"
report "tool server peak resident kB" "$m_peak" "$t_peak" "$(ratio "$m_peak" "$t_peak")" "<= 15360 kB" "$(holds "$m_peak <= 15360")"
report "tools/list per s vs TypeScript SDK server" "$ml_rate" "$tl_rate" "$(ratio "$ml_rate" "$tl_rate")" ">= 8 x" "$(holds "$ml_rate >= 8 * $tl_rate")"
report "${big_mib} MiB leaderboard wall ms vs jq -S ." "$big_m" "$big_j" "$(ratio "$big_m" "$big_j")" "<= 0.25 x" "$(holds "$big_m <= 0.25 * $big_j")"
report "${big_mib} MiB leaderboard peak kB vs jq -S ." "$bm_peak" "$bj_peak" "$(ratio "$bm_peak" "$bj_peak")" "<= 0.5 x" "$(holds "$bm_peak <= 0.5 * $bj_peak")"
report "${big_mib} MiB leaderboard output as the rules say" "$([ $same = 1 ] && echo same || echo differs)" "-" "-" "byte for byte" "$same"
for entry in "${oneshot_lines[@]}"; do
  read -r name m c <<<"$entry"
  case $name in
    https_* | vars_*)
      what="one-shot ${name#*_} over HTTPS, system trust"
      [ "${name%%_*}" = vars ] && what="one-shot ${name#*_} over HTTPS, SSL_CERT_FILE+DIR"
      if [ "$m" = - ]; then
        report "$what" "not measured" "-" "-" "<= 0.50 x curl" 0
        echo "  (the system trust rows need root or user namespaces: unshare -m or -rm)" >&2
      else
        report "$what (ms)" "$m" "$c" "$(ratio "$m" "$c")" "<= 0.50 x curl" "$(holds "$m <= 0.5 * $c")"
      fi ;;
    file_*) inform "one-shot ${name#file_} over HTTPS, one trusted file (ms)" "$m" "$c" "$(ratio "$m" "$c")" ;;
    *) report "one-shot $name (median ms)" "$m" "$c" "$(ratio "$m" "$c")" "<= 1.00 x curl" "$(holds "$m <= $c")" ;;
  esac
done
report "no HTTP client in runs that send nothing" "${loaded:-none}" "-" "-" "libcurl not loaded" "$quiet_ok"
echo
if [ "$failures" -gt 0 ]; then
  echo "$failures target(s) missed" >&2
  exit 1
fi
echo "every target met" >&2
