#!/usr/bin/env python3
"""Prints a 127.0.0.1 port nobody listens on, for a server the test scripts start.

Probed by binding, from a random offset, below the kernel's range of ports for
outgoing connections: tests stop a server and start it again on its port, and a
client socket given that port meanwhile would keep the server from listening again.
"""
import random
import socket


def first_outgoing_port():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def main():
    high = max(first_outgoing_port(), 12000) - 2000
    start = random.randint(10000, max(10000, high))
    for port in range(start, start + 2000):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        finally:
            s.close()
        print(port)
        return
    raise SystemExit("no free port")


if __name__ == "__main__":
    main()
