#!/usr/bin/env bash
# The updater's whole-run benchmark: an installation of the sample suite with 2,000
# outdated data files (200 MiB in all) is brought up to date by Rivlox.exe /AutoRun from
# the release server on 127.0.0.1; the curl command-line tool first fetches the same
# server files from the same server (one process, as one client would; then once more
# with a connection for each file, as the updater's "Connection: close" asks). Prints
# the times and their ratios, then checks that every file was replaced byte for byte.
#
#   bench/updater_app/update_bench.sh [files] [bytes per file]   (default 2000 104858)
#   BUILD_DIR=...  the build folder (default build/)
set -uo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
count=${1:-2000}
size=${2:-104858}
jobs=$(nproc 2>/dev/null || echo 4)

# shellcheck source=scripts/wine-env
. "$top/scripts/wine-env"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target Rivlox bench_update_run || exit 1

work="$build/bench_update"
install="$work/install"
served="$work/served"
rm -rf "$work"
mkdir -p "$install" "$served" "$work/curl"

cp -r "$top/samples/install/." "$install/"
rm "$install/oem/0x00000031/oem.txt"
python3 "$top/tools/make_product_data.py" "$top/samples/install/oem/0x00000031/oem.txt" \
  "$install/oem/0x00000031/oem.dat" || exit 1
cp "$build/bin/Rivlox.exe" "$install/"

# The release: 20 folders of data files, each file newer than the installed one.
python3 - "$work/release.json" "$install" "$count" "$size" <<'PY' || exit 1
import json, os, random, sys
out, install, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
tree, files = {}, {}
for i in range(count):
    folder = "data%02d/" % (i % 20)
    name = "f%04d.dat" % i
    tree.setdefault(folder, {})[name] = {"size": size, "seed": 5000 + i}
    files[folder + name] = {"LP": folder.rstrip("/")}
    os.makedirs(os.path.join(install, folder), exist_ok=True)
    with open(os.path.join(install, folder, name), "wb") as f:
        f.write(random.Random(i).randbytes(size))
json.dump({"meta": {"plain_et0": True, "defaults": {"ET": 0}, "files": files}, "tree": tree},
          open(out, "w"))
PY
python3 "$top/tools/make_index_tree.py" "$work/release.json" "$served/release" \
  --local-copies || exit 1

wine_env_start "$build" || exit 1
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wine_env_stop
  # The data is several hundred MiB; the installation's update log stays.
  rm -rf "$served" "$work/curl" "$install"/data*
}
trap cleanup EXIT
exec 3< <(python3 "$top/tools/serve_release.py" "$served")
server_pid=$!
read -r _ port <&3 || { echo "bench: the release server did not start"; exit 1; }
printf '[update]\r\nname=Rivlo bench release\r\nc=1\r\nserver0=http://127.0.0.1:%s/release/\r\nfiletype0=0\r\n' \
  "$port" > "$install/oem/0x00000031/rivlo.svr"
wine reg delete 'HKCU\Software\Solvanta\VUpdate' /f </dev/null >/dev/null 2>&1

# curl: every server file of the release's leaf indexes.
python3 - "$served/release" "http://127.0.0.1:$port/release/" "$work/curl" > "$work/curl.cfg" <<'PY'
import configparser, os, sys
release, base, out = sys.argv[1:4]
for node in sorted(os.listdir(release)):
    index = os.path.join(release, node, "index.txt")
    if not os.path.isfile(index):
        continue
    ini = configparser.RawConfigParser()
    ini.optionxform = str
    ini.read(index, encoding="latin-1")
    for s in ini.sections():
        if "SFN" in ini[s]:
            sfn = ini[s]["SFN"]
            print('url = "%s%s/%s"\noutput = "%s"' % (base, node, sfn, os.path.join(out, node + "_" + sfn)))
PY
start=$(date +%s.%N)
curl -s -f -K "$work/curl.cfg" || { echo "bench: curl failed"; exit 1; }
curl_seconds=$(echo "$(date +%s.%N) - $start" | bc)
# Again with a connection of its own for each file, as the updater's requests ask.
start=$(date +%s.%N)
curl -s -f -H "Connection: close" -K "$work/curl.cfg" || { echo "bench: curl failed"; exit 1; }
curl_close_seconds=$(echo "$(date +%s.%N) - $start" | bc)

winpath() { winepath -w "$1" 2>/dev/null; }
RIVLO_CURL_SECONDS=$curl_seconds RIVLO_CURL_CLOSE_SECONDS=$curl_close_seconds wine "$build/bin/bench_update_run.exe" \
  "$(winpath "$install/Rivlox.exe")" "$(winpath "$install")" "$count" </dev/null
status=$?

python3 - "$served/release" "$install" <<'PY' || status=1
import configparser, os, sys
release, install = sys.argv[1:3]
checked = bad = 0
for node in sorted(os.listdir(release)):
    index = os.path.join(release, node, "index.txt")
    if not os.path.isfile(index):
        continue
    ini = configparser.RawConfigParser()
    ini.optionxform = str
    ini.read(index, encoding="latin-1")
    for s in ini.sections():
        if "FN" not in ini[s]:
            continue
        fn = ini[s]["FN"]
        new = open(os.path.join(release, node, fn), "rb").read()
        target = os.path.join(install, node, fn)
        checked += 1
        if not os.path.exists(target) or open(target, "rb").read() != new:
            bad += 1
print("%-48s %14d" % ("files replaced byte for byte", checked - bad))
print("%-48s %14d" % ("files NOT replaced", bad))
sys.exit(1 if bad or not checked else 0)
PY
exit $status
