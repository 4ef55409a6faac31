# Sourced by the benchmarks: the local document server with a seed of the benchmark's own, and the disk
# service mounting the volume in a world of its own (home and XDG folders, a private session bus with a
# throw-away keyring), as in scripts/demo. Everything lives in a temporary work folder that goes when the
# script ends; the server listens on ports of its own choosing.
#
# The caller sets top, build, account, library and host, then calls in this order:
#   bench_prepare TARGETS...   builds the targets (unless DORVANE_BENCH_BUILD=0), makes the work folder
#                              ($work) and sets the clean-up
#   bench_start_server SEED    applies the seed file (a fresh password for $account, kept in $password)
#                              and starts the server: sets data, auth_port, file_port and ca
#   bench_start_volume         signs in, mounts the volume and waits until it shows $library: sets
#                              folder (the library's folder on the volume) and diskmere_pid
# and may use fail (prints and exits 1). A missed goal is printed by the caller, never failed.

server_pid=""
session_pid=""

bench_cleanup() {
  if [ -n "$session_pid" ] && kill -0 "$session_pid" 2>/dev/null; then
    # The stand-in for Dorvane asks Diskmere to quit and waits until the volume is unmounted.
    kill -TERM "$session_pid" 2>/dev/null || true
    wait "$session_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # Never remove files through a volume that is still mounted in the work folder.
  if grep -q " $mount_point " /proc/self/mounts 2>/dev/null; then
    fusermount3 -u -z "$mount_point" 2>/dev/null || true
  fi
  rm -rf --one-file-system "$work"
}

fail() {
  echo "bench: $*" >&2
  exit 1
}

bench_prepare() {
  if [ "${DORVANE_BENCH_BUILD:-1}" = 0 ]; then
    echo "bench: using the programs in $build as they are"
  else
    echo "bench: building in $build (RelWithDebInfo)"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVANE_WERROR=ON >/dev/null
    cmake --build "$build" --target docserver Diskmere dorvane-demo-session "$@" >/dev/null
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-bench.XXXXXX")
  data="$work/data"
  mount_point="$work/home/Dorvane"
  trap bench_cleanup EXIT
  trap 'echo "bench: stopped"; exit 1' INT TERM
}

bench_start_server() {
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=\n')
  printf '%s\n' "$password" | "$build/bin/docserver" --data "$data" --seed "$1" --set-password "$account" >/dev/null ||
    fail "the server could not apply the seed"
  "$build/bin/docserver" --data "$data" --host "$host" --auth-port 0 --file-port 0 >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do
    [ -f "$data/endpoint.json" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; server_pid=""; fail "the document server did not start"; }
    sleep 0.05
  done
  [ -f "$data/endpoint.json" ] || fail "the document server did not start listening"
  auth_port=$(bench_port_of authPort)
  file_port=$(bench_port_of filePort)
  ca="$data/tls/ca.pem"
}

bench_port_of() { sed -n "s/.*\"$1\": *\([0-9]*\).*/\1/p" "$data/endpoint.json" | head -n 1; }

bench_start_volume() {
  (
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
    export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
    export DORVANE_ALERTS_AUTOMATIC=1 QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    export DORVANE_CA_FILE="$ca" DORVANE_PUBLIC_KEY_FILE="$data/public_key.der"
    if [ -n "${DORVANE_BENCH_LOG:-}" ]; then export DORVANE_LOG_FILE="$DORVANE_BENCH_LOG"; fi
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    . "$top/scripts/private-session.sh"
    start_private_session
    trap '[ -n "${child:-}" ] && kill -TERM "$child" 2>/dev/null; wait "${child:-}" 2>/dev/null
          kill "$keyring_pid" "$bus_pid" 2>/dev/null; exit 0' TERM INT
    printf '%s\n' "$password" | "$build/bin/dorvane-demo-session" "$host" "$auth_port" "$file_port" "$account" &
    child=$!
    echo "$child" >"$work/demo-session.pid"
    wait "$child"
    kill "$keyring_pid" "$bus_pid" 2>/dev/null
  ) >"$work/session.log" 2>&1 &
  session_pid=$!

  echo "bench: waiting for the volume"
  for _ in $(seq 1 600); do
    grep -q "press Ctrl-C" "$work/session.log" 2>/dev/null && break
    kill -0 "$session_pid" 2>/dev/null || { cat "$work/session.log" >&2; session_pid=""; fail "the disk service did not mount the volume"; }
    sleep 0.1
  done
  grep -q "press Ctrl-C" "$work/session.log" || { cat "$work/session.log" >&2; fail "the volume was not mounted in time"; }
  folder=""
  for candidate in "$mount_point"/*/"$library"; do
    [ -d "$candidate" ] && folder="$candidate" && break
  done
  [ -n "$folder" ] || { cat "$work/session.log" >&2; fail "the volume shows no \"$library\""; }
  ls "$folder" >/dev/null # a folder's entries are known once it has been listed
  # The disk service is the stand-in's child of that name.
  diskmere_pid=""
  local demo_pid child_pid
  demo_pid=$(cat "$work/demo-session.pid")
  for child_pid in $(cat /proc/"$demo_pid"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$child_pid"/comm 2>/dev/null)" = Diskmere ] && diskmere_pid=$child_pid
  done
  [ -n "$diskmere_pid" ] || fail "the disk service's process was not found"
}
