#!/usr/bin/env python3
"""Prints 127.0.0.1 ports nobody listens on, one per line, for servers the test
scripts start: `free_port.py [COUNT]` (default 1).

Probed by binding, from a random offset, below the kernel's range of ports for
outgoing connections: tests stop a server and start it again on its port, and a
client socket given that port meanwhile would keep the server from listening again.
The ports of one call are distinct: each stays bound until all are chosen, since
servers started later on two equal ports would leave one of them unable to listen.
"""
import random
import socket
import sys


def first_outgoing_port():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    high = max(first_outgoing_port(), 12000) - 2000
    start = random.randint(10000, max(10000, high))
    held = []
    try:
        for port in range(start, start + 2000):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                s.close()
                continue
            held.append(s)
            if len(held) == count:
                print("\n".join(str(h.getsockname()[1]) for h in held))
                return
    finally:
        for s in held:
            s.close()
    raise SystemExit("no free port")


if __name__ == "__main__":
    main()
