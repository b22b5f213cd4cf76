#!/usr/bin/env python3
"""Probes of what clients can make a VELQ process hold: each starts build/velq on a
fresh SQLite file, runs one probe, checks that /health (and, where a worker is free,
a keyed SELECT 1) answer during it, and prints the process's peak resident size.

    bench/memory_probes.py [PROBE ...]     (tiny, multipart, queued, headers, large; default all)

The large probe reads 1,000,000 rows of 3 columns once and 16 times at once, on SQLite
and, when the VELQ_TEST_PG_* settings of scripts/testdb.sh are in the environment, on
PostgreSQL; it prints the time to the first byte of the reply and the peak resident size.
"""
import os, socket, subprocess, sys, tempfile, threading, time, urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEY = "probe-key"
MIB = 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Velq:
    def __init__(self, **env):
        self.dir = tempfile.TemporaryDirectory()
        self.port = free_port()
        full = {"PATH": "/usr/bin:/bin", "SERVER_HOST": "127.0.0.1", "SERVER_PORT": str(self.port),
                "API_KEYS": KEY, "DB_DRIVER": "sqlite", "DB_DATABASE": "probe.db"}
        full.update(env)
        self.proc = subprocess.Popen([os.path.join(ROOT, "build/velq")], cwd=self.dir.name, env=full,
                                     stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("velq did not start")

    def peak_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.dir.cleanup()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(60)
    return s


def ask(port, target, key=True, timeout=30):
    """One GET; the status line and body, or the error."""
    try:
        s = connect(port)
        s.settimeout(timeout)
        auth = f"Authorization: Bearer {KEY}\r\n" if key else ""
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n{auth}\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
        s.close()
        head, _, body = data.partition(b"\r\n\r\n")
        return head.split(b"\r\n")[0].decode() + " " + body.decode(errors="replace")
    except OSError as error:
        return f"failed: {error}"


def check_serving(port, statement=True):
    health = ask(port, "/health")
    line = f"  during: /health -> {health[:40]}"
    if statement:
        line += f"; SELECT 1 -> {ask(port, '/query?sql=SELECT%201')[-60:]}"
    print(line)


def status_of(sock, wait=0.5):
    sock.settimeout(wait)
    try:
        data = sock.recv(200)
        return data.split(b"\r\n")[0].decode() if data else "closed"
    except socket.timeout:
        return "held"
    except OSError as error:
        return f"error {error.errno}"


def send_ignoring_errors(sock, data):
    try:
        sock.sendall(data)
        return True
    except OSError:
        return False


def probe_tiny():
    """Ten clients without a key each post 10 MiB of empty parameters ("a&a&...")."""
    velq = Velq()
    body = b"a&" * (5 * MIB)
    head = (f"POST /query HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    replies = []

    def client():
        s = connect(velq.port)
        s.sendall(head + body)
        replies.append(status_of(s, 30))

    threads = [threading.Thread(target=client) for _ in range(10)]
    for t in threads: t.start()
    check_serving(velq.port)
    for t in threads: t.join()
    print(f"tiny: replies {sorted(set(replies))}; peak RSS {velq.peak_mib():.0f} MiB")
    velq.stop()


def multipart_body(size, sql="SELECT 1"):
    b = b"probe-boundary"
    before = (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"sql\"\r\n\r\n" + sql.encode() + b"\r\n--" + b +
              b"\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n")
    after = b"\r\n--" + b + b"--\r\n"
    return before + b"a" * (size - len(before) - len(after)) + after


def probe_multipart():
    """Sixty clients without a key each send all but the last byte of a 50 MiB multipart body and wait."""
    velq = Velq()
    body = multipart_body(50 * MIB)
    head = (f"POST /query HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=probe-boundary\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    socks = []

    def client():
        s = connect(velq.port)
        if send_ignoring_errors(s, head):
            send_ignoring_errors(s, body[:-1])
        socks.append(s)

    threads = [threading.Thread(target=client) for _ in range(60)]
    for t in threads: t.start()
    for t in threads: t.join()
    check_serving(velq.port)
    states = [status_of(s, 0.2) for s in socks]
    print(f"multipart: {states.count('held')} held, {len(states) - states.count('held')} refused "
          f"({sorted(set(x for x in states if x != 'held'))}); peak RSS {velq.peak_mib():.0f} MiB")
    for s in socks: s.close()
    velq.stop()


def probe_queued():
    """Four statements of 10 s keep the workers busy; forty clients send complete 50 MiB
    multipart bodies with a key and leave."""
    velq = Velq(DB_POOL_SIZE="4")
    slow = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 120000000) "
            "SELECT count(*) FROM c").replace(" ", "%20")
    busy = [threading.Thread(target=ask, args=(velq.port, "/query?sql=" + slow, True, 120)) for _ in range(4)]
    for t in busy: t.start()
    time.sleep(0.5)
    body = multipart_body(50 * MIB)
    head = (f"POST /query HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {KEY}\r\n"
            f"Content-Type: multipart/form-data; boundary=probe-boundary\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    refused = 0
    for _ in range(40):
        s = connect(velq.port)
        send_ignoring_errors(s, head + body)
        if status_of(s, 0.05).startswith("HTTP/1.1 503"):
            refused += 1
        s.close()
    check_serving(velq.port, statement=False)
    print(f"queued: {refused} of 40 refused; peak RSS {velq.peak_mib():.0f} MiB")
    velq.stop()


def probe_headers():
    """Forty clients each send a head of about 1 MiB of tiny fields, then wait."""
    velq = Velq()
    fields = b"".join(b"X-%d: v\r\n" % i for i in range(120_000))[: 1000 * 1024]
    fields = fields[: fields.rfind(b"\r\n") + 2]
    socks = []
    for _ in range(40):
        s = connect(velq.port)
        send_ignoring_errors(s, b"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n" + fields + b"\r\n")
        socks.append(s)
    check_serving(velq.port)
    print(f"headers: peak RSS {velq.peak_mib():.0f} MiB")
    for s in socks: s.close()
    velq.stop()


def read_reply(port, statement, timings):
    """GETs a statement and reads the reply to its end; records (seconds to the first byte, total, bytes)."""
    s = connect(port)
    start = time.monotonic()
    s.sendall(f"GET /query?sql={urllib.parse.quote(statement)} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              f"Authorization: Bearer {KEY}\r\n\r\n".encode())
    first, size = None, 0
    while chunk := s.recv(1 << 20):
        if first is None:
            first = time.monotonic() - start
        size += len(chunk)
    s.close()
    timings.append((first or 0.0, time.monotonic() - start, size))


def large_reads(name, env, setup, statement):
    for clients in (1, 16):
        velq = Velq(**env)
        # The setup, or a first statement, opens a pooled connection as a running service has.
        ask(velq.port, "/query?sql=" + urllib.parse.quote(setup or "SELECT 1"), True, 120)
        timings = []
        threads = [threading.Thread(target=read_reply, args=(velq.port, statement, timings)) for _ in range(clients)]
        for t in threads: t.start()
        for t in threads: t.join()
        first = max(t[0] for t in timings)
        total = max(t[1] for t in timings)
        print(f"large {name}, {clients} at once: reply {timings[0][2] / MIB:.1f} MiB, first byte after "
              f"{first * 1000:.0f} ms (slowest), whole after {total:.2f} s; peak RSS {velq.peak_mib():.0f} MiB")
        velq.stop()


def probe_large():
    """1,000,000 rows of 3 columns read by one client, then by sixteen at once."""
    large_reads("SQLite", {},
                "CREATE TABLE big AS WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k "
                "WHERE x < 1000000) SELECT x AS a, x * 2 AS b, 'row ' || x AS c FROM k",
                "SELECT a, b, c FROM big")
    if os.environ.get("VELQ_TEST_PG_PORT"):
        env = {"DB_DRIVER": "postgres", "DB_HOST": os.environ["VELQ_TEST_PG_HOST"],
               "DB_PORT": os.environ["VELQ_TEST_PG_PORT"], "DB_DATABASE": os.environ["VELQ_TEST_PG_DATABASE"],
               "DB_USERNAME": os.environ["VELQ_TEST_PG_USER"], "DB_PASSWORD": os.environ["VELQ_TEST_PG_PASSWORD"]}
        large_reads("PostgreSQL", env, None,
                    "SELECT g AS a, g * 2 AS b, 'row ' || g AS c FROM (SELECT generate_series(1, 1000000) AS g) s")


PROBES = {"tiny": probe_tiny, "multipart": probe_multipart, "queued": probe_queued, "headers": probe_headers,
          "large": probe_large}

if __name__ == "__main__":
    for name in sys.argv[1:] or PROBES:
        PROBES[name]()
