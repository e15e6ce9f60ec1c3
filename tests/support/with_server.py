#!/usr/bin/env python3
"""Runs a test program beside a local server of the tests.

    with_server.py SERVER.py [server args...] -- COMMAND [args...]

The server binds 127.0.0.1 on a port of its choice and prints "PORT <n>" as the
first line of its standard output. The command then runs with RIVLO_SERVER_PORT=<n>
in its environment (Wine hands it on to the Windows program); the server is
stopped when the command ends, and the command's exit status is returned.
"""
import os
import subprocess
import sys


def main():
    if "--" not in sys.argv:
        sys.exit("usage: with_server.py SERVER.py [args] -- COMMAND [args]")
    cut = sys.argv.index("--")
    server_cmd = [sys.executable] + sys.argv[1:cut]
    command = sys.argv[cut + 1:]
    server = subprocess.Popen(server_cmd, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              text=True)
    try:
        line = server.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            sys.exit("server did not report its port")
        env = dict(os.environ, RIVLO_SERVER_PORT=line[1])
        return subprocess.call(command, env=env, stdin=subprocess.DEVNULL)
    finally:
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
