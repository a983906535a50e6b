# Sourced by the tests that run the real program in a display server of
# their own: a work directory ($work), the processes to end ($pids) and
# wait_for. The caller sets `fail`.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Waits up to 20 s for a shell condition.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
