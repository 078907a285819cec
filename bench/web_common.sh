# The web benchmarks' shared steps, sourced by bench/web_*.sh: the tools
# and programs they need, a scratch folder removed at exit with the servers
# started in it, and the Q7 server started on a database of that folder
# with its web port read from its log.

# web_require NAME TOOL...: every tool on PATH, or exit saying which.
web_require() {
  local name=$1; shift
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$name: $tool is not installed (scripts/install-deps adds it)" >&2
      exit 1
    fi
  done
}

# web_require_programs NAME PROGRAM...: every program built, or exit.
web_require_programs() {
  local name=$1; shift
  local program
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "$name: no $program: build it (make build-normal)" >&2
      exit 1
    fi
  done
}

# web_pin CPU: the words that pin a command to that core list (taskset -c),
# none when CPU is empty; used unquoted before the command, so a server
# started in the background keeps its own pid. Q7_CPU, NGINX_CPU and
# WRK_CPU choose the cores.
web_pin() {
  [ -n "$1" ] && echo "taskset -c $1"
  return 0
}

# web_nginx_user: the nginx.conf line that keeps its worker on root's
# account when the benchmark runs as root (otherwise the worker, as nobody,
# cannot read the scratch folder and every answer is a 403).
web_nginx_user() {
  [ "$(id -u)" = 0 ] && echo "user root root;"
  return 0
}

# web_same NAME URL FILE: the URL answers 200 with FILE's bytes, or exit, so
# that no figure counts error answers.
web_same() {
  if ! curl -sf "$2" | cmp -s - "$3"; then
    echo "$1: $2 does not answer the bytes of $3" >&2
    exit 1
  fi
}

# The scratch folder in $work; q7pid and ngpid are killed at exit.
work=$(mktemp -d)
q7pid=""
ngpid=""
web_cleanup() {
  [ -n "$q7pid" ] && kill "$q7pid" 2>/dev/null && wait "$q7pid" 2>/dev/null || true
  [ -n "$ngpid" ] && kill "$ngpid" 2>/dev/null && wait "$ngpid" 2>/dev/null || true
  rm -rf "$work"
}
trap web_cleanup EXIT

# web_start_q7 NAME: $work/bin/q7server on $work/var/Base.Q7B, any free
# ports; sets q7pid and q7_port, or exits with the server's log.
web_start_q7() {
  Q7_SERVER_PORT=0 Q7_WEB_PORT=0 $(web_pin "${Q7_CPU:-}") "$work/bin/q7server" "$work/var/Base.Q7B" > "$work/q7.log" 2>&1 &
  q7pid=$!
  for _ in $(seq 1 200); do
    grep -q "web server: serving on" "$work/q7.log" && break
    sleep 0.1
  done
  q7_port=$(grep -o "web server: serving on [0-9.]*:[0-9]*" "$work/q7.log" | sed 's/.*://')
  if [ -z "$q7_port" ]; then
    echo "$1: the Q7 web server did not start" >&2
    cat "$work/q7.log" >&2
    exit 1
  fi
}
