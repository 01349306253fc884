#!/usr/bin/env bash
# Opens the window under a virtual X server and looks at it from outside:
# the page calls a command, the window has its configured size and minimum,
# its icon list starts with the built 16x16 image (or, once the icon is
# installed in the theme, it takes the icon by name), its WM_CLASS is the
# desktop entry's StartupWMClass,
# closing it ends the program with status 0 and writes the window state,
# Ctrl and comma sends the page "menu:open-settings", a second start
# restores the saved state, a start while one runs on the same data folder
# brings the running window forward and leaves it the only one, and a display
# that cannot be opened means serving.
#
#   window_smoke_test.sh TAVRINS WINDOW_PROBE ARTEFACT_DIR ICON_DIR DESKTOP_ENTRY
# ICON_DIR holds the built icon images (16x16.png, …).
# Exits 77 (skipped) without the window front door, Xvfb or dbus-daemon.
set -u

bin=$1
probe=$2
artefacts=$3
icon_dir=$4
entry=$5
app_id=com.tavrins.matterdesk

if [ -z "$probe" ] || [ ! -x "$probe" ]; then
  echo "skipped: built without the window front door"
  exit 77
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed"
  exit 77
fi
if ! command -v dbus-daemon >/dev/null 2>&1; then
  echo "skipped: dbus-daemon is not installed"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrins-window-XXXXXX")
xvfb_pid=""
bus_pid=""
app_pid=""
second_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$second_pid" ] && kill "$second_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/stderr" ] && { echo "--- program's standard error:"; cat "$work/stderr"; }
  exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
display=":$(cat "$work/display")"
export DISPLAY="$display"  # for the probe
# A session bus of the test's own, over which a second start finds the first.
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>"$work/bus.log" &
bus_pid=$!
wait_for 20 test -s "$work/bus" || fail "dbus-daemon did not start"
bus=$(head -n 1 "$work/bus")
state_file="$work/data/com.tavrins.matterdesk/.window-state.json"
mkdir -p "$artefacts"

# Runs the program on a display (the virtual one unless $1 names another),
# with the arguments that follow and nothing of the user's own. The virtual server cannot share GPU
# buffers, so the view draws without them. Icons installed under /usr/local stay out of its sight.
program() {
  local on_display=${1:-$display}
  shift $(($# > 0 ? 1 : 0))
  exec env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_DIRS=/usr/share \
    DISPLAY="$on_display" NO_AT_BRIDGE=1 \
    DBUS_SESSION_BUS_ADDRESS="$bus" WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    TAVRINS_TRACE_WINDOW=1 "$bin" "$@"
}

start_program() {
  program "$@" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
}

ended() { ! kill -0 "$1" 2>/dev/null; }
page_called() { grep -qE "^window: [a-z_]+ (resolved|rejected)$" "$work/stderr"; }
find_window() { window=$("$probe" find tavrins) ; }

# Closes the window as a window manager would and waits for the program.
close_and_wait() {
  "$probe" close "$window" || fail "could not send the close request"
  local status
  for _ in $(seq 300); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid"
      status=$?
      app_pid=""
      [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
      return
    fi
    sleep 0.1
  done
  fail "the program did not end after the window was closed"
}

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"

# First start: no saved state.
start_program
wait_for 60 page_called || fail "the page never called a command"
wait_for 10 find_window || fail "no window titled tavrins"
sleep 1  # let the page paint before the picture is taken
"$probe" screenshot "$window" "$artefacts/window.png" || fail "no screenshot"
read -r width height x y < <("$probe" geometry "$window")
[ "$width $height" = "1200 800" ] || fail "window size ${width}x${height}, expected 1200x800"
read -r min_width min_height < <("$probe" min-size "$window")
[ "$min_width $min_height" = "960 640" ] || fail "minimum size ${min_width}x${min_height}, expected 960x640"
"$probe" ctrl-key "$window" comma || fail "could not type Ctrl+comma"
wait_for 10 grep -q "^window: event menu:open-settings$" "$work/stderr" ||
  fail "Ctrl+comma did not send menu:open-settings to the page"
if ls /usr/share/icons/hicolor/*/apps/$app_id.* >/dev/null 2>&1; then
  echo "the icon is installed in /usr/share: the built-in icon list goes unchecked"
else
  grep -q "^window: icon built in$" "$work/stderr" || fail "the window did not take the built-in icon images"
  icons=$("$probe" icons "$window" "$icon_dir/16x16.png") || fail "the first icon is not the 16x16 image: ${icons:-none}"
  [ "$icons" = "16x16 32x32 48x48 64x64 128x128 256x256" ] || fail "the window's icons are $icons"
fi
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$("$probe" wm-class "$window")" = "$startup_class $startup_class" ] ||
  fail "WM_CLASS is \"$("$probe" wm-class "$window")\", the desktop entry's StartupWMClass \"$startup_class\""
close_and_wait
[ -f "$state_file" ] || fail "no $state_file after the window closed"
grep -q '^  "main": {$' "$state_file" || fail "the window state has no member \"main\": $(cat "$state_file")"
grep -q '"width": 1200,' "$state_file" || fail "the window state lacks the width: $(cat "$state_file")"

# Second start: the saved size and place come back, and the icon installed
# in the user's theme is taken by name.
for n in 16 32 48 64 128 256; do
  mkdir -p "$work/data/icons/hicolor/${n}x${n}/apps"
  cp "$icon_dir/${n}x${n}.png" "$work/data/icons/hicolor/${n}x${n}/apps/$app_id.png"
done
cat >"$state_file" <<'JSON'
{
  "main": {
    "width": 1000,
    "height": 700,
    "x": 40,
    "y": 30,
    "prev_x": 40,
    "prev_y": 30,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
}
JSON
start_program
wait_for 60 page_called || fail "the page never called a command on the second start"
wait_for 10 find_window || fail "no window titled tavrins on the second start"
read -r width height x y < <("$probe" geometry "$window")
[ "$width $height $x $y" = "1000 700 40 30" ] || fail "restored window at ${width}x${height}+$x+$y, expected 1000x700+40+30"
grep -q "^window: icon from the theme$" "$work/stderr" || fail "the window did not take the installed icon"
"$probe" icons "$window" >/dev/null || fail "the window has no icon from the theme"

# A start while this one runs: it asks for the running window and ends.
program >"$work/second.stdout" 2>"$work/second.stderr" &
second_pid=$!
wait_for 60 ended "$second_pid" || fail "the start beside a running one did not end"
wait "$second_pid"
status=$?
second_pid=""
[ "$status" -eq 0 ] || fail "the start beside a running one ended with $status: $(cat "$work/second.stderr")"
grep -qx "tavrins: already running; its window is brought to the front" "$work/second.stdout" ||
  fail "the start beside a running one said: $(cat "$work/second.stdout")"
wait_for 10 grep -q "^window: shown for a second start$" "$work/stderr" ||
  fail "the running instance was not asked for its window"
[ "$("$probe" count tavrins)" = 1 ] || fail "$("$probe" count tavrins) windows titled tavrins, expected one"
kill -0 "$app_pid" 2>/dev/null || fail "the running instance ended"
close_and_wait
grep -q '"width": 1000,' "$state_file" || fail "the window state lost the restored width: $(cat "$state_file")"

# A display that cannot be opened: the program serves the page instead, on
# its default port ("--port" would ask for serving by itself), unless
# something else holds that port already.
if (exec 3<>/dev/tcp/127.0.0.1/1421) 2>/dev/null; then
  echo "port 1421 is taken: the serve fallback goes unchecked"
else
  start_program ":9999"
  wait_for 30 grep -q "^tavrins: serving http://127.0.0.1:1421/" "$work/stdout" ||
    fail "no serving after the display failed"
  grep -q "cannot open the display; serving the page instead" "$work/stderr" || fail "no line about the display"
  kill -TERM "$app_pid"
  wait "$app_pid"
  status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after serving ended"
fi

echo "window smoke test passed; screenshot in $artefacts/window.png"
