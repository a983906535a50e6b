# Sourced by scripts that need a display: start_xvfb WORK_DIR [SCREEN]
# starts Xvfb on a display that no one else uses (Xvfb picks it and names it
# once it accepts clients) and exports DISPLAY. The caller ends it by the
# process id in $xvfb_pid.
start_xvfb() {
  local fifo="$1/displayfd" number
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${2:-1024x768x24}" -nolisten tcp 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! read -r number <"$fifo" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$1/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
