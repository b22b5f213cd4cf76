#!/usr/bin/env python3
"""Load and check for scripts/scale-out.sh test.

    scale_out_load.py run HOST:PORT KEY LOG THREADS
        Sends INSERTs of unique ids and SELECTs through HAProxy from THREADS threads
        until SIGTERM, one JSON line per request in LOG (kind, id, start, end, ok).
    scale_out_load.py check LOG STORED KILL_AT KILLED_UNTIL [PROXY_LOG]
        Fails unless every request succeeded except ones in flight across the SIGKILL
        (started before KILLED_UNTIL, ended after KILL_AT), every INSERT reported as
        done is stored exactly once, and no id is stored twice. For a request that
        failed otherwise it prints the proxy's log lines of that moment.
"""
import http.client, json, signal, sys, threading, time, urllib.parse
from collections import Counter

OK_COMMAND = '{"status":"success","message":"Query successful","data":{}}'


def run(address, key, log_path, threads):
    host, port = address.split(":")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    lock = threading.Lock()
    out = open(log_path, "w")

    def worker(number):
        connection = None
        sequence = 0
        while not stop.is_set():
            sequence += 1
            if sequence % 2:
                ident = number * 1_000_000_000 + sequence
                kind, sql = "insert", f"INSERT INTO scale_rows (id, note) VALUES ({ident}, 'scale-out')"
            else:
                ident, kind, sql = None, "select", "SELECT count(*) AS n FROM scale_rows"
            start = time.time()
            ok, detail = False, ""
            try:
                if connection is None:
                    connection = http.client.HTTPConnection(host, int(port), timeout=30)
                connection.request("GET", "/query?sql=" + urllib.parse.quote(sql),
                                   headers={"Authorization": "Bearer " + key})
                response = connection.getresponse()
                body = response.read().decode()
                ok = response.status == 200 and (body == OK_COMMAND if kind == "insert" else '"rows"' in body)
                detail = f"{response.status} {body[:120]}"
                if response.getheader("Connection", "").lower() == "close":
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException) as error:
                detail = repr(error)
                if connection is not None:
                    connection.close()
                connection = None
            line = json.dumps({"kind": kind, "id": ident, "start": start, "end": time.time(), "ok": ok,
                               "detail": detail})
            with lock:
                out.write(line + "\n")

    workers = [threading.Thread(target=worker, args=(n + 1,)) for n in range(threads)]
    for w in workers:
        w.start()
    while not stop.is_set():
        stop.wait(0.2)
    for w in workers:
        w.join()
    out.close()


def proxy_lines_near(proxy_log, start, end):
    """HAProxy's lines (accept time first: "%Ts.%ms %Ta ...") of requests that overlapped start..end."""
    near = []
    try:
        lines = open(proxy_log, errors="replace").read().splitlines()
    except OSError:
        return near
    for line in lines:
        fields = line.split(" ", 2)
        try:
            accepted, active_ms = float(fields[0]), float(fields[1])
        except (ValueError, IndexError):
            continue
        if accepted <= end + 0.05 and accepted + active_ms / 1000 >= start - 0.05:
            near.append(line)
    return near


def check(log_path, stored_path, kill_at, killed_until, proxy_log=None):
    records = [json.loads(line) for line in open(log_path)]
    stored = Counter(int(line) for line in open(stored_path) if line.strip())
    failures = [r for r in records if not r["ok"]]
    excused = [r for r in failures if r["start"] < killed_until and r["end"] >= kill_at]
    problems = []
    print(f"scale-out: SIGKILL at {kill_at:.3f}, instance gone at {killed_until:.3f}")
    for r in failures:
        if r not in excused:
            problems.append(f"failed outside the SIGKILL: {r}")
            if proxy_log:
                problems += [f"  proxy: {line}" for line in proxy_lines_near(proxy_log, r["start"], r["end"])]
    doubled = [ident for ident, n in stored.items() if n > 1]
    if doubled:
        problems.append(f"ids stored more than once: {doubled[:10]}")
    done = [r["id"] for r in records if r["kind"] == "insert" and r["ok"]]
    missing = [ident for ident in done if stored[ident] != 1]
    if missing:
        problems.append(f"{len(missing)} INSERTs reported as done are not stored once: {missing[:10]}")
    print(f"scale-out: {len(records)} requests, {len(done)} INSERTs reported as done, {len(stored)} rows stored, "
          f"{len(failures)} failed ({len(excused)} in flight at the SIGKILL)")
    if len(records) < 100:
        problems.append("too few requests to say anything")
    for p in problems:
        print("scale-out: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    else:
        check(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]), sys.argv[6] if len(sys.argv) > 6 else None)
