#!/usr/bin/env python3
"""Runs the download benchmark: starts the update server of the tests, times the curl
command-line tool on one 200 MiB file and on 2,000 files of 16 KiB (one curl process,
one connection per request, as the updater asks for), then runs bench_http_download
under Wine with curl's rates, which prints both and the ratios.

    bench/engine_http/http_bench.py [build folder]     (default: build)
"""
import os
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build"))
server = subprocess.Popen([sys.executable, os.path.join(top, "tests/updater/engine/update_server.py")],
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
try:
    port = server.stdout.readline().split()[1]
    base = "http://127.0.0.1:%s/file/" % port
    with tempfile.TemporaryDirectory() as work:
        start = time.perf_counter()
        subprocess.run(["curl", "-s", "-f", "-H", "Connection: close", "-o",
                        os.path.join(work, "big.bin"), base + "big?size=%d&seed=1" % (200 << 20)],
                       check=True)
        mbps = 200 / (time.perf_counter() - start)
        config = os.path.join(work, "small.cfg")
        with open(config, "w") as f:
            for i in range(2000):
                f.write('url = "%ssmall%d?size=16384&seed=1"\noutput = "%s"\n'
                        % (base, i, os.path.join(work, "small%d.bin" % i)))
        start = time.perf_counter()
        subprocess.run(["curl", "-s", "-f", "-H", "Connection: close", "-K", config], check=True)
        fps = 2000 / (time.perf_counter() - start)
    env = dict(os.environ, RIVLO_SERVER_PORT=port, RIVLO_CURL_MBPS="%f" % mbps,
               RIVLO_CURL_FPS="%f" % fps, WINEPREFIX=os.path.join(build, "wineprefix"),
               WINEDEBUG="-all")
    sys.exit(subprocess.call(["wine", os.path.join(build, "bin", "bench_http_download.exe")],
                             env=env, stdin=subprocess.DEVNULL))
finally:
    server.terminate()
    server.wait(5)
