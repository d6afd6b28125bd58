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


def pool_section(findings):
    """The part the README links to: how a host sizes the pool, and what it gains."""
    single_default = find(findings, "B1 getRow", "latency p50 (µs)")
    single_four = find(findings, "B1 getRow (pool of 4)", "latency p50 (µs)")
    cpu_default = find(findings, "B1 getRow", "client CPU per call (µs)")
    cpu_four = find(findings, "B1 getRow (pool of 4)", "client CPU per call (µs)")
    rows = []
    for threads in (1, 4, 16, 64):
        suffix = "1 thread" if threads == 1 else f"{threads} threads"
        default = find(findings, f"B5 default pool, {suffix}", "throughput (calls/s)")
        four = find(findings, f"B5 pool of 4, {suffix}", "throughput (calls/s)")
        p99_default = find(findings, f"B5 default pool, {suffix}", "latency p99 (µs)")
        p99_four = find(findings, f"B5 pool of 4, {suffix}", "latency p99 (µs)")
        cpu_d = find(findings, f"B5 default pool, {suffix}", "client CPU per call (µs)")
        cpu_f = find(findings, f"B5 pool of 4, {suffix}", "client CPU per call (µs)")
        if default and four:
            rows.append(
                f"| {threads} | {number(default['library'])} | {number(four['library'])} | "
                f"{number(ratio_of(four, default))}× | "
                f"{number(p99_default['library'] if p99_default else None)} | "
                f"{number(p99_four['library'] if p99_four else None)} | "
                f"{number(cpu_d['library'] if cpu_d else None)} | "
                f"{number(cpu_f['library'] if cpu_f else None)} |")

    out = []
    out.append("## Sizing cpprestsdk's thread pool (for host developers)\n")
    out.append(
        "Every operation of the library runs on its caller's thread and waits there while "
        "cpprestsdk completes the request on its own thread pool. On Linux that pool starts "
        "with 40 threads. The library never sizes it: the pool belongs to the process, and only "
        "the host application knows how many requests it keeps in flight. Size it once, in "
        "`main`, before anything in the process uses cpprestsdk (the first request, an "
        "`http_client`, a task); a later call has no effect on a pool that already runs.\n")
    out.append("```cpp\n#include <pplx/threadpool.h>\n\nint main() {\n"
               "  // Before the first use of cpprestsdk anywhere in the process.\n"
               "  crossplat::threadpool::initialize_with_threads(4);\n"
               "  ...\n}\n```\n")
    out.append(
        "A small pool is enough because a pool thread only moves bytes: the caller's thread "
        "builds the request and decodes the answer. Four threads serve 64 concurrent callers "
        "in the runs below; go higher only if the host's own continuations run on the pool.\n")
    if single_default and single_four:
        out.append(
            f"Measured here (vela-bench, {machine()['cores']} cores, loopback): one `getRow` at a "
            f"time takes {number(single_default['library'])} µs (p50) with the default pool and "
            f"{number(single_four['library'])} µs with a pool of 4"
            + (f"; client CPU per call {number(cpu_default['library'])} µs against "
               f"{number(cpu_four['library'])} µs" if cpu_default and cpu_four else "")
            + ".\n")
    if rows:
        out.append("Throughput of the library's small operations (createNamespace, existTable, "
                   "getRow in turn) by number of calling threads:\n")
        out.append("| callers | calls/s, default pool | calls/s, pool of 4 | gain | p99 µs, default | "
                   "p99 µs, pool of 4 | CPU µs/call, default | CPU µs/call, pool of 4 |")
        out.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
        out.extend(rows)
        out.append("")
    return "\n".join(out)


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
        pool_section(findings),
        "## How the library is measured\n",
        "`vela-bench` (Google Benchmark, `bench/`) runs each library operation and a raw "
        "baseline written straight against cpprestsdk, alternating call by call in the same "
        "process. Both send the same bytes: before measuring, the program sends every pair to "
        "a recording server and compares method, target, headers and body. Scenarios B1 to B5 "
        "talk to a minimal answer server (Boost.Beast, canned answers) in a child process, so "
        "the process CPU time measured is the client's alone, cpprestsdk's pool threads "
        "included. Peak heap is counted by a replaced global `operator new`. B6 measures the "
        "local service (`velatable-server`) alone.\n",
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
    ]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(parts))


if __name__ == "__main__":
    main()
