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
