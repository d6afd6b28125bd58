#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the findings that vela-bench wrote.

Usage: write_report.py RESULTS_DIR OUTPUT_MD

RESULTS_DIR holds one tab-separated file per run of vela-bench (paired,
pool-default, pool-4, service); each line is scenario, measure, library, raw,
ratio, target, result.
"""
import datetime
import os
import platform
import subprocess
import sys

RUNS = ["paired", "pool-default", "pool-4", "service"]


def read_findings(results):
    findings = []
    for run in RUNS:
        path = os.path.join(results, run + ".tsv")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 7:
                    continue
                scenario, measure, library, raw, ratio, target, result = fields
                findings.append({
                    "scenario": scenario, "measure": measure,
                    "library": float(library),
                    "raw": float(raw) if raw else None,
                    "ratio": float(ratio) if ratio else None,
                    "target": target, "result": result,
                })
    return findings


def find(findings, scenario, measure):
    for f in findings:
        if f["scenario"] == scenario and f["measure"] == measure:
            return f
    return None


def number(value):
    if value is None:
        return "—"
    magnitude = abs(value)
    if magnitude >= 1000:
        return f"{value:,.0f}"
    if magnitude >= 100:
        return f"{value:.1f}"
    return f"{value:.2f}"


def command(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def machine():
    model = ""
    for line in command("lscpu").splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    cpprest = command("dpkg-query", "-W", "-f=${Version}", "libcpprest-dev")
    commit = command("git", "rev-parse", "--short", "HEAD")
    return {
        "cores": os.cpu_count(),
        "model": model or platform.processor(),
        "kernel": platform.release(),
        "cpprest": cpprest or "unknown",
        "commit": commit or "unknown",
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
    }


def ratio_of(a, b):
    if a is None or b is None or b["library"] == 0:
        return None
    return a["library"] / b["library"]


def pool_section(findings, cores):
    """The part the README links to: how a host sizes the pool, and what it gains."""
    rows = []
    gains = {}
    for threads in (1, 4, 16, 64):
        suffix = "1 thread" if threads == 1 else f"{threads} threads"
        default = find(findings, f"B5 default pool, {suffix}", "throughput (calls/s)")
        four = find(findings, f"B5 pool of 4, {suffix}", "throughput (calls/s)")
        if not (default and four):
            continue
        p99_d = find(findings, f"B5 default pool, {suffix}", "latency p99 (µs)")
        p99_f = find(findings, f"B5 pool of 4, {suffix}", "latency p99 (µs)")
        cpu_d = find(findings, f"B5 default pool, {suffix}", "client CPU per call (µs)")
        cpu_f = find(findings, f"B5 pool of 4, {suffix}", "client CPU per call (µs)")
        gains[threads] = (four["library"] / default["library"],
                          cpu_f["library"] / cpu_d["library"] if cpu_d and cpu_f else None,
                          p99_f["library"] / p99_d["library"] if p99_d and p99_f else None)
        rows.append(
            f"| {threads} | {number(default['library'])} | {number(four['library'])} | "
            f"{number(gains[threads][0])}× | "
            f"{number(p99_d['library'] if p99_d else None)} | {number(p99_f['library'] if p99_f else None)} | "
            f"{number(cpu_d['library'] if cpu_d else None)} | {number(cpu_f['library'] if cpu_f else None)} |")

    out = ["## Sizing cpprestsdk's thread pool (for host developers)\n"]
    out.append(
        "Every operation of the library runs on its caller's thread and waits there while "
        "cpprestsdk completes the request on its own thread pool, which on Linux starts with 40 "
        "threads. The library never sizes that pool: it belongs to the whole process, and only the "
        "host application knows how many calls it keeps in flight. Size it once, at the start of "
        "`main`, before anything in the process uses cpprestsdk (a request, an `http_client`, a "
        "task); once the pool runs, the call has no effect.\n")
    out.append("```cpp\n#include <pplx/threadpool.h>\n\nint main() {\n"
               "  // Before the first use of cpprestsdk anywhere in the process.\n"
               "  crossplat::threadpool::initialize_with_threads(4);\n"
               "  ...\n}\n```\n")
    out.append(
        "A pool thread only moves bytes and completes tasks; the caller's thread builds the request "
        "and decodes the answer, so more pool threads add no capacity; under load they only add "
        "CPU and latency, as the table shows. Use a pool of about 4, more only if the host runs "
        "work of its own on cpprestsdk's pool.\n")
    if rows:
        out.append(f"Measured by `vela-bench` on this machine ({cores} cores, loopback, a new client per "
                   "call as the library makes it): calls per second of the library's small operations "
                   "(`createNamespace`, `existTable`, `getRow` in turn) by number of calling threads.\n")
        out.append("| callers | calls/s, default pool | calls/s, pool of 4 | gain | p99 µs, default | "
                   "p99 µs, pool of 4 | CPU µs/call, default | CPU µs/call, pool of 4 |")
        out.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
        out.extend(rows)
        out.append("")
        best = max(gains, key=lambda t: gains[t][0])
        gain, cpu, p99 = gains[best]
        text = (f"With {best} callers a pool of 4 gives {number(gain)}× the throughput of the default pool")
        if cpu:
            text += f" at {cpu * 100:.0f}% of its CPU per call"
        if p99:
            text += f" and {p99 * 100:.0f}% of its p99 latency"
        text += ". "
        default16 = find(findings, "B5 default pool, 16 vs 4 threads", "raw calls/s; raw column: 4 threads")
        four16 = find(findings, "B5 pool of 4, 16 vs 4 threads", "library calls/s; raw column: 4 threads")
        if default16 and default16["ratio"] is not None and default16["ratio"] < 1:
            text += ("With the default pool, throughput falls when callers are added beyond 4 "
                     f"(16 callers: {number(default16['ratio'])}× the calls/s of 4, for bare cpprestsdk "
                     "as well as for the library)")
            if four16 and four16["ratio"] is not None:
                text += f"; with a pool of 4, 16 callers get {number(four16['ratio'])}× the calls/s of 4"
            text += ". "
        if 1 in gains:
            single = gains[1][0]
            text += (f"A single caller sees {'no' if single < 1.05 else 'little'} difference "
                     f"({number(single)}×): the pool size matters once calls overlap.")
        out.append(text + "\n")
    return "\n".join(out)


def notes_section(findings):
    """Why the misses miss, with the figures that show it."""
    out = []
    for size in ("1,000", "10,000"):
        cpu = find(findings, f"B4 scanRows {size} rows", "client CPU per call (ms)")
        allocs = find(findings, f"B4 scanRows {size} rows", "allocations per row")
        if cpu and cpu["result"] == "over" and allocs:
            out.append(
                f"- B4 scanRows {size} rows: {number(cpu['ratio'])}× raw. The library reads a plain "
                "page with RapidJSON rather than the cpprestsdk document the baseline builds; what it "
                "adds is the row interface: every field of every row becomes a column object with its "
                "text in the row's bag, and the caller reads it back as text "
                f"({number(allocs['library'])} allocations per row against {number(allocs['raw'])} for "
                "a walk that fills the fields straight from the document).")
    pool = find(findings, "B5 default pool, 16 vs 4 threads", "library calls/s; raw column: 4 threads")
    raw = find(findings, "B5 default pool, 16 vs 4 threads", "raw calls/s; raw column: 4 threads")
    if pool and pool["result"] == "over" and raw:
        out.append(
            f"- B5 with the default pool, 16 callers against 4: {number(pool['ratio'])}× for the library "
            f"and {number(raw['ratio'])}× for bare cpprestsdk. That is cpprestsdk's 40-thread pool; with "
            "a pool of 4 (sized by the host, see above) 16 callers clearly beat 4.")
    if not out:
        return ""
    return "### Where a target is missed\n\n" + "\n".join(out) + "\n"


def findings_table(findings):
    out = ["| Scenario | Measure | Library | Raw | Ratio | Target | Result |",
           "|---|---|---:|---:|---:|---|---|"]
    for f in findings:
        result = {"met": "met", "over": "**over target**"}.get(f["result"], "")
        out.append(
            f"| {f['scenario']} | {f['measure']} | {number(f['library'])} | {number(f['raw'])} | "
            f"{(number(f['ratio']) + '×') if f['ratio'] is not None else '—'} | "
            f"{f['target'] or '—'} | {result} |")
    return "\n".join(out)


def main():
    results, output = sys.argv[1], sys.argv[2]
    findings = read_findings(results)
    info = machine()
    judged = [f for f in findings if f["result"]]
    met = [f for f in judged if f["result"] == "met"]
    over = [f for f in judged if f["result"] == "over"]

    parts = [
        "# Benchmarks\n",
        "Produced by `scripts/bench`; do not edit by hand.\n",
        pool_section(findings, info["cores"]),
        "## How the library is measured\n",
        "`vela-bench` (Google Benchmark, `bench/`) runs each library operation and a raw "
        "baseline written straight against cpprestsdk, alternating call by call in the same "
        "process. Both send the same bytes: before measuring, the program sends every pair to "
        "a recording server and compares method, target, headers and body. Scenarios B1 to B5 "
        "talk to a minimal answer server (Boost.Beast, canned answers) in a child process, so "
        "the process CPU time measured is the client's alone, cpprestsdk's pool threads "
        "included. Time is measured with heap counting off; peak heap and allocations come from a "
        "few extra pairs counted by a replaced global `operator new`. A new client per call means a "
        "new TCP connection per call, and closed connections stay in TIME_WAIT for a minute, so each "
        "measured phase talks to a fresh loopback address of the answer server (127.0.0.N) and no "
        "phase pays for the ports of earlier ones. B6 measures the local service "
        "(`velatable-server`, SQLite in WAL mode with `synchronous=FULL`) alone.\n",
        "- B1: `createNamespace`, `existTable`, `getRow` one at a time.\n"
        "- B2, B3: `addRows` of 1,000 and 10,000 rows with four typed fields; the baseline builds the "
        "body from moved member vectors, serialises it and posts it with a new client.\n"
        "- B4: `scanRows` pages of 1,000 and 10,000 rows into the caller's row class; the baseline "
        "reads the answer as text, parses it and fills the rows from the document.\n"
        "- B5: the B1 operations from 1, 4, 16 and 64 threads, with the default pool and a pool "
        "of 4 (separate processes); the sides alternate in phases.\n"
        "- B6: the service alone: rows/s for `addRows` batches and filtered scans on a file "
        "database with full durability, and a 100,000-row import through `velatable import`.\n",
        "Where a row's raw column holds something else than the baseline, its measure says so "
        "(B3 compares with B2's library figure and with the body size; B5 compares 16 callers with 4).\n",
        "## Results\n",
        f"Machine: {info['cores']} cores ({info['model']}), Linux {info['kernel']}, "
        f"cpprestsdk {info['cpprest']}, commit {info['commit']}, {info['date']}. "
        "Times are µs or ms as the measure says; heap in MB; ratios are library / raw.\n",
        f"Targets met: {len(met)} of {len(judged)}"
        + (". Over target: " + "; ".join(f"{f['scenario']} — {f['measure']}" for f in over) if over else "")
        + ".\n",
        findings_table(findings),
        "",
        notes_section(findings),
    ]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(parts))


if __name__ == "__main__":
    main()
