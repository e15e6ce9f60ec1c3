#!/usr/bin/env bash
# Screenshots of the tray under Wine and Xvfb: the prompt, every balloon kind, the quit
# dialog and the icon's menu, as PNG files in the folder given (not part of the tree).
#   tests/tray/take_shots.sh [folder]      default: /work/notes/shots/tray
# It builds what it needs, starts the project's Wine prefix and a private display, and
# runs tray_shot_driver.exe inside a Wine desktop that has a taskbar with a tray.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${1:-/work/notes/shots/tray}
mkdir -p "$out"

# shellcheck source=scripts/wine-env
. "$top/scripts/wine-env"
cmake --build "$build" --target tray_shot_driver nwaltray Lumo rpc_service_double nwalfrm \
  statcc skin_sample >/dev/null || exit 1
wine_env_start "$build" || exit 1
trap wine_env_stop EXIT

handoff=$(mktemp -d)
win_handoff=$(winepath -w "$handoff")
wine explorer /desktop=tray,1280x1024 "$(winepath -w "$build/bin/tray_shot_driver.exe")" \
  "$win_handoff" </dev/null >"$handoff/driver.log" 2>&1 &
driver=$!
while kill -0 "$driver" 2>/dev/null; do
  for want in "$handoff"/want_*; do
    [ -e "$want" ] || continue
    name=${want##*/want_}
    xwd -root -silent | convert xwd:- "$out/$name.png"
    rm -f "$want"
    touch "$handoff/done_$name"
    echo "took $name"
  done
  sleep 0.2
done
wait "$driver"
cat "$handoff/driver.log"
rm -rf "$handoff"
