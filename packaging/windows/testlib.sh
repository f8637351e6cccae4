# Sourced by the package's tests: a Wine prefix of the test's own ($WINEPREFIX, below its home),
# made fresh, whose every process is ended when the test ends, however it ends.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

end_prefix() {
  # -k exits with 1 when no server of the prefix runs any more: nothing is left either way.
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w
}

make_prefix() {
  rm -rf "$WINEPREFIX"
  trap end_prefix EXIT
  "$WINE64" wineboot --init > /dev/null 2>&1 || fail "wineboot --init failed for $WINEPREFIX"
  "$WINESERVER" -w
  [[ -d $WINEPREFIX/drive_c/windows/system32 ]] || fail "wineboot made no drive_c in $WINEPREFIX"
  drive_c=$WINEPREFIX/drive_c
  local users=("$drive_c"/users/*)
  user=
  for folder in "${users[@]}"; do
    [[ ${folder##*/} == Public ]] || user=${folder##*/}
  done
  [[ -n $user ]] || fail "the prefix has no user's folder"
  profile=$drive_c/users/$user
}

# Runs a Windows program and waits for it and for everything it started in the prefix.
wine_wait() {
  local status=0
  "$WINE64" "$@" || status=$?
  "$WINESERVER" -w
  return "$status"
}

# A Linux path as Wine's Z: drive names it.
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

# On a display of the test's own (xvfb-run, with openbox started here): starts FOLDER/qfedit.exe
# and waits for its window, in $window; $editor is its process. Its output goes to WORK.
#   start_editor FOLDER WORK
start_editor() {
  local folder=$1 work=$2
  openbox --sm-disable > "$work/openbox.log" 2>&1 &
  openbox=$!
  "$WINE64" "$folder/qfedit.exe" > "$work/qfedit.log" 2>&1 &
  editor=$!
  trap 'kill "$editor" "$openbox" 2>/dev/null || true; wait' EXIT
  window=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --class qfedit.exe 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && return 0
    kill -0 "$editor" 2>/dev/null || fail "qfedit.exe ended before its window appeared: $(cat "$work/qfedit.log")"
    sleep 0.2
  done
  import -window root "$work/no-window.png"
  fail "no window of qfedit.exe appeared in 120 s (the screen: $work/no-window.png)"
}

# Closes the editor's window as a player does (Alt+F4) and waits for it to end, with status 0.
#   close_editor WORK
close_editor() {
  local work=$1 status=0
  xdotool windowactivate --sync "$window" key alt+F4
  for _ in $(seq 300); do
    kill -0 "$editor" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$editor" 2>/dev/null; then
    import -window root "$work/not-ended.png"
    fail "qfedit.exe did not end in 60 s after Alt+F4 (the screen: $work/not-ended.png)"
  fi
  wait "$editor" || status=$?
  ((status == 0)) || fail "qfedit.exe ended with status $status: $(cat "$work/qfedit.log")"
}
