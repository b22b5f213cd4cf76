#!/usr/bin/env python3
"""Results tables and chart for bench/run.

    report.py table RAW.tsv MEMORY.env HEADER.md [INSERTS.tsv]   # markdown on stdout; the chart beside RAW.tsv as RAW.svg
    report.py chart RAW.tsv OUT.svg [TITLE [SUBTITLE]]          # only the chart
    report.py percentiles FILE...                                # "p50_us p99_us" of pgbench -l logs

RAW.tsv has one line per measured point:
    round workload backend conns system rps p50_us p99_us errors requests
system is velq, nginx, pgbench, capi (the Connector/C program on MariaDB), inproc
or baseline (another velq binary). Each
point's figures are the median over the rounds; a ratio is the median of the
per-round ratios, since each VELQ point was measured right next to its anchor in
the same round.

INSERTS.tsv has one line per mixed-workload run:
    round backend conns system sent reported stored distinct
(INSERTs sent, replies that reported one done, rows of the run in the table, and
how many of them are distinct). Every INSERT reported done is stored exactly once
when no row is there twice and reported <= stored <= sent: an INSERT still in
flight when the run ended may be stored without its reply having been counted.
"""
import html
import math
import os
import statistics
import sys

GOAL_CONNECTIONS = (16, 64)
W5_P99_LIMIT_US = 10_000  # at 16 connections
W5_P99_CONNECTIONS = 16

# backend -> what the table calls the database
DATABASES = {"-": "—", "sqlite": "SQLite", "sqlite-rollback": "SQLite", "postgres": "PostgreSQL", "mariadb": "MariaDB"}

# Backends that results from before they were measured lack: their rows, chart panels,
# goals and memory figures appear only when the results have them.
LATER_BACKENDS = {"mariadb"}

# (workload, backend) -> (what the table calls it, anchor system, anchor label)
ROWS = [
    (("W1", "-"), "W1 `GET /health`", "nginx", "nginx /health"),
    (("W2", "sqlite"), "W2 `SELECT 1`", "nginx", "nginx /health"),
    (("W2", "postgres"), "W2 `SELECT 1`", "pgbench", "pgbench"),
    (("W2", "mariadb"), "W2 `SELECT 1`", "capi", "Connector/C program"),
    (("W3", "sqlite"), "W3 100 rows", "inproc", "in-process SQLite"),
    (("W3", "postgres"), "W3 100 rows", "pgbench", "pgbench"),
    (("W3", "mariadb"), "W3 100 rows", "capi", "Connector/C program"),
    (("W4", "sqlite"), "W4 5,000 rows", "inproc", "in-process SQLite"),
    (("W4", "postgres"), "W4 5,000 rows", "pgbench", "pgbench"),
    (("W4", "mariadb"), "W4 5,000 rows", "capi", "Connector/C program"),
    (("W5", "sqlite-rollback"), "W5 mixed, rollback journal", "inproc", "in-process SQLite, a thread per core"),
    (("W5", "sqlite"), "W5 mixed, WAL", "inproc", "in-process SQLite, a thread per core"),
]

# (goal text, [(workload, backend, minimum ratio)], also zero errors)
RATIO_GOALS = [
    ("W1 `/health` ≥ 0.9 × nginx", [("W1", "-", 0.9)], False),
    ("W2 `SELECT 1`, SQLite ≥ 0.6 × nginx's `/health` rate", [("W2", "sqlite", 0.6)], False),
    ("W2 `SELECT 1`, PostgreSQL ≥ 0.7 × pgbench", [("W2", "postgres", 0.7)], False),
    ("W2 `SELECT 1`, MariaDB ≥ 0.7 × the Connector/C program", [("W2", "mariadb", 0.7)], False),
    ("W3 100 rows ≥ 0.5 × in-process SQLite; ≥ 0.6 × pgbench", [("W3", "sqlite", 0.5), ("W3", "postgres", 0.6)], False),
    ("W3 100 rows, MariaDB ≥ 0.6 × the Connector/C program", [("W3", "mariadb", 0.6)], False),
    ("W4 5,000 rows ≥ 0.4 × in-process SQLite; ≥ 0.5 × pgbench", [("W4", "sqlite", 0.4), ("W4", "postgres", 0.5)], False),
    ("W4 5,000 rows, MariaDB ≥ 0.5 × the Connector/C program", [("W4", "mariadb", 0.5)], False),
    ("W5 mixed ≥ 0.6 × in-process, rollback journal; WAL; zero errors",
     [("W5", "sqlite-rollback", 0.6), ("W5", "sqlite", 0.6)], True),
]

IDLE_LIMIT_KB = 10 * 1024
KEEPALIVE_LIMIT_KB = 25 * 1024


def read_raw(path):
    points = {}
    with open(path) as raw:
        for line in raw:
            if not line.strip() or line.startswith("#"):
                continue
            f = line.split("\t")
            rnd, workload, backend, conns, system = int(f[0]), f[1], f[2], int(f[3]), f[4]
            points[(rnd, workload, backend, conns, system)] = {
                "rps": float(f[5]),
                "p50": float(f[6]),
                "p99": float(f[7]),
                "errors": int(f[8]),
            }
    return points


def read_env(path):
    values = {}
    with open(path) as env:
        for line in env:
            if "=" in line:
                key, value = line.strip().split("=", 1)
                values[key] = value
    return values


def series(points, workload, backend, conns, system):
    return {r: p for (r, w, b, c, s), p in points.items() if (w, b, c, s) == (workload, backend, conns, system)}


def median_of(rounds, field):
    values = [p[field] for p in rounds.values()]
    return statistics.median(values) if values else None


def ratio(points, workload, backend, conns, anchor):
    velq = series(points, workload, backend, conns, "velq")
    base = series(points, workload, backend, conns, anchor)
    pairs = [velq[r]["rps"] / base[r]["rps"] for r in velq if r in base and base[r]["rps"] > 0]
    return statistics.median(pairs) if pairs else None


def fmt_rps(value):
    return "—" if value is None else f"{value:,.0f}"


def fmt_ms(us):
    if us is None:
        return "—"
    ms = us / 1000.0
    return f"{ms:.2f}" if ms < 10 else f"{ms:.1f}"


def fmt_ratio(value):
    return "—" if value is None else f"{value:.2f}"


def fmt_mb(kb):
    return "—" if kb is None else f"{int(kb) / 1024:.1f} MB"


def read_inserts(path):
    runs = []
    if not path or not os.path.exists(path):
        return runs
    with open(path) as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            f = line.rstrip("\n").split("\t")
            numbers = [int(v) if v.isdigit() else None for v in f[4:8]]
            runs.append({"round": int(f[0]), "backend": f[1], "conns": int(f[2]), "system": f[3],
                         "sent": numbers[0], "reported": numbers[1], "stored": numbers[2], "distinct": numbers[3]})
    return runs


def run_is_exact(run):
    values = [run[k] for k in ("sent", "reported", "stored", "distinct")]
    return None not in values and run["stored"] == run["distinct"] and run["reported"] <= run["stored"] <= run["sent"]


def connection_counts(points):
    return sorted({c for (_, _, _, c, _) in points})


def shown(backends, measured):
    """Whether rows about these backends belong in the report: a later backend's only when it was measured."""
    return any(b not in LATER_BACKENDS or b in measured for b in backends)


def measured_backends(points):
    return {b for (_, _, b, _, _) in points}


def shown_rows(points):
    measured = measured_backends(points)
    return [row for row in ROWS if shown([row[0][1]], measured)]


def points_table(points):
    out = [
        "| workload | database | conns | VELQ req/s | p50 ms | p99 ms | errors | anchor | anchor req/s | anchor p50 ms | anchor p99 ms | anchor errors | ratio |",
        "|---|---|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|",
    ]
    for (workload, backend), name, anchor, anchor_label in shown_rows(points):
        for conns in connection_counts(points):
            velq = series(points, workload, backend, conns, "velq")
            base = series(points, workload, backend, conns, anchor)
            if not velq and not base:
                continue
            database = DATABASES[backend]
            out.append(
                f"| {name} | {database} | {conns} | {fmt_rps(median_of(velq, 'rps'))} | "
                f"{fmt_ms(median_of(velq, 'p50'))} | {fmt_ms(median_of(velq, 'p99'))} | "
                f"{sum(p['errors'] for p in velq.values())} | {anchor_label} | "
                f"{fmt_rps(median_of(base, 'rps'))} | {fmt_ms(median_of(base, 'p50'))} | "
                f"{fmt_ms(median_of(base, 'p99'))} | {sum(p['errors'] for p in base.values())} | "
                f"{fmt_ratio(ratio(points, workload, backend, conns, anchor))} |"
            )
    return out


def memory_table(memory):
    out = ["| VELQ on | idle after start-up | idle after the load | peak during the load | with 1,000 idle keep-alive connections |",
           "|---|--:|--:|--:|--:|"]
    instances = [("sqlite", "SQLite"), ("postgres", "PostgreSQL"), ("mariadb", "MariaDB")]
    for backend, label in instances:
        if backend in LATER_BACKENDS and not any(key.startswith(f"{backend}_") for key in memory):
            continue
        get = lambda key: memory.get(f"{backend}_{key}")
        held = fmt_mb(get("keepalive_kb"))
        if get("keepalive_open") not in (None, "") and get("keepalive_open") != get("keepalive_wanted"):
            held += f" ({get('keepalive_open')} of {get('keepalive_wanted')} open)"
        out.append(f"| {label} | {fmt_mb(get('idle_start_kb'))} | {fmt_mb(get('idle_after_kb'))} | "
                   f"{fmt_mb(get('peak_kb'))} | {held} |")
    return out


def goals_table(points, memory, inserts):
    out = ["| goal | measured (16 / 64 connections) | result |", "|---|---|---|"]
    anchors = {key: anchor for key, _, anchor, _ in ROWS}
    for text, checks, needs_zero_errors in RATIO_GOALS:
        if not shown([backend for _, backend, _ in checks], measured_backends(points)):
            continue
        measured, met, complete = [], True, True
        for workload, backend, minimum in checks:
            values = []
            for conns in GOAL_CONNECTIONS:
                r = ratio(points, workload, backend, conns, anchors[(workload, backend)])
                values.append(fmt_ratio(r))
                if r is None:
                    complete = False
                elif r < minimum:
                    met = False
            label = {"-": "", "sqlite": "SQLite ", "sqlite-rollback": "SQLite ", "postgres": "PostgreSQL ",
                     "mariadb": "MariaDB "}[backend]
            if workload == "W5":
                label = "rollback journal " if backend == "sqlite-rollback" else "WAL "
            measured.append(f"{label}{' / '.join(values)}".strip())
        if needs_zero_errors:
            errors = sum(p["errors"] for workload, backend, _ in checks for conns in connection_counts(points)
                         for p in series(points, workload, backend, conns, "velq").values())
            measured.append(f"{errors} errors")
            met = met and errors == 0
        out.append(f"| {text} | {'; '.join(measured)} | {verdict(met, complete)} |")

    p99s, p99_met, p99_complete = [], True, True
    for backend, label in (("sqlite-rollback", "rollback journal"), ("sqlite", "WAL")):
        p99 = median_of(series(points, "W5", backend, W5_P99_CONNECTIONS, "velq"), "p99")
        p99s.append(f"{label} {fmt_ms(p99)} ms")
        p99_complete = p99_complete and p99 is not None
        p99_met = p99_met and (p99 is None or p99 <= W5_P99_LIMIT_US)
    out.append(f"| W5 mixed p99 ≤ {W5_P99_LIMIT_US // 1000} ms at {W5_P99_CONNECTIONS} connections | "
               f"{'; '.join(p99s)} | {verdict(p99_met, p99_complete)} |")

    runs = [r for r in inserts if r["system"] == "velq"]
    exact = sum(1 for r in runs if run_is_exact(r))
    out.append(f"| W5 mixed: every INSERT reported done stored exactly once | {exact} of {len(runs)} runs exact | "
               f"{verdict(exact == len(runs), bool(runs))} |")

    idle = [memory.get(f"sqlite_{k}") for k in ("idle_start_kb", "idle_after_kb")]
    idle = [int(v) for v in idle if v]
    held = memory.get("sqlite_keepalive_kb")
    held_ok = held and memory.get("sqlite_keepalive_open") == memory.get("sqlite_keepalive_wanted")
    out.append(f"| memory (SQLite instance): ≤ 10 MB idle; ≤ 25 MB with 1,000 idle keep-alive connections | "
               f"idle {fmt_mb(max(idle) if idle else None)} (larger of after start-up and after the load); "
               f"held {fmt_mb(held)} | "
               f"{verdict(bool(idle) and max(idle) <= IDLE_LIMIT_KB and bool(held_ok) and int(held) <= KEEPALIVE_LIMIT_KB, bool(idle) and bool(held))} |")

    velq_errors = sum(p["errors"] for key, p in points.items() if key[4] == "velq")
    bad_points = sorted({f"{w}{'' if b == '-' else ' ' + b}@{c}" for (r, w, b, c, s), p in points.items()
                         if s == "velq" and p["errors"]})
    detail = f"{velq_errors} errors" + (f" ({', '.join(bad_points)})" if bad_points else "")
    out.append(f"| errors: zero at every point | {detail} | {verdict(velq_errors == 0, bool(points))} |")
    return out


def verdict(met, complete):
    # A value measured below its goal is a miss even when another one is missing.
    if not met:
        return "**missed**"
    return "met" if complete else "not measured"


def inserts_table(inserts):
    out = ["| W5 on | conns | system | INSERTs sent | reported done | stored | stored twice | exact |",
           "|---|--:|---|--:|--:|--:|--:|---|"]
    groups = {}
    for run in inserts:
        groups.setdefault((run["backend"], run["conns"], run["system"]), []).append(run)
    for (backend, conns, system), runs in sorted(groups.items()):
        total = lambda key: sum(r[key] or 0 for r in runs)
        twice = total("stored") - total("distinct")
        exact = all(run_is_exact(r) for r in runs)
        label = "rollback journal" if backend == "sqlite-rollback" else "WAL"
        out.append(f"| {label} | {conns} | {system} | {total('sent'):,} | {total('reported'):,} | {total('stored'):,} | "
                   f"{twice} | {'yes' if exact else '**no**'} |")
    return out


def baseline_table(points):
    out = ["| workload | file | conns | before req/s | before p99 ms | after req/s | after p99 ms | change |",
           "|---|---|--:|--:|--:|--:|--:|--:|"]
    keys = sorted({(w, b, c) for (r, w, b, c, s) in points if s == "baseline"})
    for workload, backend, conns in keys:
        before = series(points, workload, backend, conns, "baseline")
        after = series(points, workload, backend, conns, "velq")
        pairs = [after[r]["rps"] / before[r]["rps"] for r in after if r in before and before[r]["rps"] > 0]
        change = statistics.median(pairs) - 1 if pairs else None
        label = "rollback journal" if backend == "sqlite-rollback" else "WAL"
        out.append(f"| {workload} | {label} | {conns} | {fmt_rps(median_of(before, 'rps'))} | "
                   f"{fmt_ms(median_of(before, 'p99'))} | {fmt_rps(median_of(after, 'rps'))} | "
                   f"{fmt_ms(median_of(after, 'p99'))} | {'—' if change is None else f'{change:+.0%}'} |")
    return out


# ---- chart --------------------------------------------------------------------

PANEL_W, PANEL_H, COLUMNS = 440, 210, 2
PLOT_LEFT, PLOT_TOP, PLOT_BOTTOM = 52, 46, 34  # inside a panel
VELQ_COLOR, ANCHOR_COLOR = "#2f6db5", "#b0b0b0"


def fmt_short(value):
    return f"{value / 1000:.1f}k" if value >= 1000 else f"{value:.0f}"


def fmt_tick(value):
    return f"{value / 1000:g}k" if value >= 1000 else f"{value:g}"


def axis(largest):
    """A top and step for about four gridlines: the step is 1, 2 or 5 times a power of ten."""
    if largest <= 0:
        return 1, 0.25
    rough = largest / 4
    magnitude = 10 ** math.floor(math.log10(rough))
    step = next(m * magnitude for m in (1, 2, 5, 10) if m * magnitude >= rough)
    return math.ceil(largest / step) * step, step


def text(x, y, content, size=12, anchor="start", weight="normal", fill="#222"):
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-size="{size}" text-anchor="{anchor}" '
            f'font-weight="{weight}" fill="{fill}">{html.escape(content)}</text>')


def panel(points, x0, y0, key, name, anchor, anchor_label):
    workload, backend = key
    database = {"-": "", "sqlite": " · SQLite", "sqlite-rollback": " · SQLite", "postgres": " · PostgreSQL",
                "mariadb": " · MariaDB"}[backend]
    out = [text(x0 + 8, y0 + 18, f"{name.replace('`', '')}{database}", 13, weight="bold"),
           text(x0 + 8, y0 + 34, f"VELQ vs {anchor_label}, requests per second", 11, fill="#555")]
    conns = connection_counts(points)
    groups = [(c, median_of(series(points, workload, backend, c, "velq"), "rps"),
               median_of(series(points, workload, backend, c, anchor), "rps")) for c in conns]
    groups = [g for g in groups if g[1] is not None or g[2] is not None]
    if not groups:
        return out + [text(x0 + PANEL_W / 2, y0 + PANEL_H / 2, "not measured", 12, "middle", fill="#888")]
    top, step = axis(max(v for g in groups for v in g[1:] if v is not None))
    left, right = x0 + PLOT_LEFT, x0 + PANEL_W - 12
    upper, lower = y0 + PLOT_TOP + 8, y0 + PANEL_H - PLOT_BOTTOM
    scale = (lower - upper) / top
    for i in range(round(top / step) + 1):
        value = step * i
        y = lower - value * scale
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{right}" y2="{y:.1f}" stroke="#e4e4e4"/>')
        out.append(text(left - 6, y + 4, fmt_tick(value), 10, "end", fill="#666"))
    slot = (right - left) / len(groups)
    bar = min(34, slot / 3)
    for i, (c, velq, base) in enumerate(groups):
        middle = left + slot * (i + 0.5)
        for offset, value, color in ((-bar, velq, VELQ_COLOR), (0, base, ANCHOR_COLOR)):
            if value is None:
                continue
            height = value * scale
            x = middle + offset
            out.append(f'<rect x="{x:.1f}" y="{lower - height:.1f}" width="{bar:.1f}" height="{height:.1f}" '
                       f'fill="{color}"/>')
            out.append(text(x + bar / 2, lower - height - 4, fmt_short(value), 10, "middle"))
        out.append(text(middle, lower + 16, f"{c} conn{'s' if c != 1 else ''}", 11, "middle", fill="#444"))
    out.append(f'<line x1="{left}" y1="{lower}" x2="{right}" y2="{lower}" stroke="#888"/>')
    return out


def chart_svg(points, title, subtitle):
    panels = shown_rows(points)
    rows = (len(panels) + COLUMNS - 1) // COLUMNS
    head = 74
    width, height = COLUMNS * PANEL_W + 20, head + rows * PANEL_H + 10
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif">',
           f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
           text(10, 24, title, 16, weight="bold")]
    if subtitle:
        out.append(text(10, 44, subtitle, 11, fill="#555"))
    legend_y = 62
    out.append(f'<rect x="10" y="{legend_y - 10}" width="12" height="12" fill="{VELQ_COLOR}"/>')
    out.append(text(28, legend_y, "VELQ", 12))
    out.append(f'<rect x="80" y="{legend_y - 10}" width="12" height="12" fill="{ANCHOR_COLOR}"/>')
    out.append(text(98, legend_y, "anchor measured in the same round (named in each panel); median over the rounds", 12))
    for index, (key, name, anchor, anchor_label) in enumerate(panels):
        x0 = 10 + (index % COLUMNS) * PANEL_W
        y0 = head + (index // COLUMNS) * PANEL_H
        out += panel(points, x0, y0, key, name, anchor, anchor_label)
    out.append("</svg>")
    return "\n".join(out) + "\n"


def chart(raw_path, out_path, title="VELQ benchmark", subtitle=""):
    with open(out_path, "w") as out:
        out.write(chart_svg(read_raw(raw_path), title, subtitle))


def header_titles(header_text):
    """The chart's title and subtitle from the report header: its heading and Machine line."""
    title, subtitle = "VELQ benchmark", ""
    for line in header_text.splitlines():
        if line.startswith("## "):
            title = line[3:].strip()
        elif line.startswith("Machine: "):
            subtitle = line.strip()
    return title, subtitle


def table(raw_path, memory_path, header_path, inserts_path=None):
    points = read_raw(raw_path)
    memory = read_env(memory_path)
    inserts = read_inserts(inserts_path)
    with open(header_path) as header:
        header_text = header.read()
    chart(raw_path, os.path.splitext(raw_path)[0] + ".svg", *header_titles(header_text))
    out = [header_text.rstrip("\n"), ""]
    out += ["### Points (median over the rounds; ratio = median of the per-round VELQ/anchor req/s)", ""]
    out += points_table(points)
    out += ["", "### Memory (RSS of the VELQ process)", ""]
    out += memory_table(memory)
    if inserts:
        out += ["", "### Mixed workload: INSERTs reported done against rows stored (all rounds)", ""]
        out += inserts_table(inserts)
    if any(key[4] == "baseline" for key in points):
        out += ["", "### Before and after (BENCH_BASELINE against build/velq, same files, same rounds;"
                " change = median of the per-round ratios)", ""]
        out += baseline_table(points)
    out += ["", "### Goals (ratios at 16 and 64 connections)", ""]
    out += goals_table(points, memory, inserts)
    print("\n".join(out))


def percentiles(paths):
    # pgbench -l lines: client transaction latency_us script epoch epoch_us
    latencies = []
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path) as log:
            for line in log:
                fields = line.split()
                if len(fields) >= 3 and fields[2].isdigit():
                    latencies.append(int(fields[2]))
    latencies.sort()
    if not latencies:
        print("0 0")
        return
    pick = lambda p: latencies[min(len(latencies) - 1, int(p / 100 * (len(latencies) - 1) + 0.5))]
    print(f"{pick(50)} {pick(99)}")


def main(argv):
    if len(argv) in (5, 6) and argv[1] == "table":
        table(*argv[2:])
    elif 4 <= len(argv) <= 6 and argv[1] == "chart":
        chart(*argv[2:])
    elif len(argv) >= 2 and argv[1] == "percentiles":
        percentiles(argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
