#!/usr/bin/env python3
"""Opens COUNT keep-alive connections to 127.0.0.1:PORT, sends one GET /health on
each and reads its reply, holds them all open, then prints the VmRSS of PID.

    hold_connections.py PORT COUNT PID [SETTLE_SECONDS]

Prints "HOLD open=N rss_kb=R hwm_kb=H". Bounded in time: every socket has a
timeout, and the connections are closed before it ends.
"""
import socket
import sys
import time

REQUEST = b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
BODY = b'{"alive": true}'


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise SystemExit(f"no {field} for pid {pid}")


def read_reply(sock):
    data = b""
    while BODY not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed before the reply")
        data += chunk
    return data


def main():
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    settle = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    sockets = []
    failures = 0
    try:
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
            sockets.append(sock)
        # Send on all first, then read, so the server holds every session at once.
        for sock in sockets:
            sock.sendall(REQUEST)
        for sock in sockets:
            try:
                read_reply(sock)
            except (OSError, ConnectionError):
                failures += 1
        time.sleep(settle)
        open_count = len(sockets) - failures
        print(f"HOLD open={open_count} failures={failures} rss_kb={status_kb(pid, 'VmRSS')} "
              f"hwm_kb={status_kb(pid, 'VmHWM')}", flush=True)
    finally:
        for sock in sockets:
            sock.close()
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
