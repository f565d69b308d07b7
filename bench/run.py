#!/usr/bin/env python3
"""Runs the benchmark set side by side and prints one table.

Every program in bench/programs exists as NAME.qm4, NAME.c, NAME.py and
NAME.lua (Lua 5.4); NAME.jit.lua is the LuaJIT version where the program
needs 32-bit bit operations, which LuaJIT spells differently. Each round
runs every system once, in an order that rotates from round to round, so a
slow phase of the machine does not fall on one system only; each binary
that it builds or is given (the C programs, QM4, the baseline) runs from a
fresh copy of its file each round. The table shows the median wall time per
system, QM4's time divided by each peer's (below 1 means QM4 is faster),
and the peak resident memory of QM4 and Lua 5.4.

With --profile BINARY it runs every program once with a counting build of
QM4 (cmake -DQM4_PROFILE=ON, `make bench-profile`) instead and prints the
handlers and the pairs of consecutive handlers that run most, the candidates
for superinstructions.

With --baseline, a second interpreter binary (main's, say) runs in the same
rotation as a system of its own, "QM4 base", and the table adds QM4's time
divided by its time, so a change is measured against the code before it.

After the table: the time to compile a generated file of about 1,000 lines
that uses nearly every token code, and the time from start to the first
prompt with standard input at its end, both as medians measured by
hyperfine; the time of a native build up to the compiler (the translation)
of sources of 250 KB and 1 MB; then the time of one refresh of a 320 x 200
window at scales 1 and 4, on a private Xvfb screen; then, with --clock-qm4,
the time to render examples/music.qm4 into a WAV file on the virtual clock
(QM4_CLOCK=virtual), against the length of the music (a static build renders
no WAV, so this takes a binary of the plain build).
"""

import argparse
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "programs")
PROGRAMS = ["loop", "nested", "sieve", "isort", "mandel", "lcs", "collatz", "builtins"]
SYSTEMS = ["gcc -O2", "QM4", "luajit", "luajit -joff", "lua5.4", "python3", "gcc -Os", "native"]
# Programs that assign one array to another, which C cannot (see the README).
NOT_NATIVE = {"lcs"}
PEERS = ["luajit", "luajit -joff", "lua5.4", "python3"]


BASELINE = "QM4 base"


def copy_binary(path, to):
    """A new file with the bytes of `path`: removed first, so that its pages
    are new ones in the page cache."""
    os.makedirs(os.path.dirname(to), exist_ok=True)
    if os.path.exists(to):
        os.remove(to)
    shutil.copyfile(path, to)
    shutil.copymode(path, to)
    return to


# The systems whose binaries this script builds or is given, and that each
# round therefore runs from copies of their own: the same bytes run up to a
# third faster or slower from one copy of the file than from another (the
# physical pages that the page cache gives a file's text differ from copy
# to copy and stay with it), so a single copy would fix one system's luck
# for the whole run; a copy per round makes the median a median over
# copies too.
COPIED = ["gcc -O2", "gcc -Os", "native", "QM4", BASELINE]


def binary(system, name, qm4, cdir, baseline=None):
    """The file that runs for `system`, one of COPIED."""
    if system == "gcc -O2":
        return os.path.join(cdir, name)
    if system == "gcc -Os":
        return os.path.join(cdir, name + "_os")
    if system == "native":
        return os.path.join(cdir, "..", "native", "cache", name + ".qm4.exe")
    return qm4 if system == "QM4" else baseline


def copy_of(system, copies):
    """Where the round's copy of a system of COPIED lies in `copies`."""
    return os.path.join(copies, system.replace(" ", "_"))


def command(system, name, copies):
    """The command line of one run; a system of COPIED runs from its copy in
    the directory `copies`, made by the caller for the round."""
    src = os.path.join(PROGRAMS_DIR, name)
    if system in COPIED:
        exe = copy_of(system, copies)
        return [exe, src + ".qm4"] if system in ("QM4", BASELINE) else [exe]
    if system in ("luajit", "luajit -joff"):
        jit = src + ".jit.lua"
        return system.split() + [jit if os.path.exists(jit) else src + ".lua"]
    if system == "lua5.4":
        return ["lua5.4", src + ".lua"]
    return ["python3", src + ".py"]


def run_once(cmd, spawn):
    """Wall seconds, peak RSS in KiB and standard output of one run. The
    peak comes from the small launcher `spawn`: a child forked from this
    Python process would count Python's own memory as its peak."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        status = subprocess.run([spawn] + cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                cwd=PROGRAMS_DIR).returncode
        seconds = time.perf_counter() - start
        out.seek(0)
        text = out.read().decode(errors="replace").strip()
        err.seek(0)
        lines = err.read().decode(errors="replace").strip().splitlines()
    if status != 0 or not lines or not lines[-1].isdigit():
        sys.exit(f"{' '.join(cmd)} failed with status {status}:\n{text}\n" + "\n".join(lines))
    return seconds, int(lines[-1]), text


def build_c(cdir):
    os.makedirs(cdir, exist_ok=True)
    subprocess.run(["gcc", "-O2", "-static", "-o", os.path.join(cdir, "spawn"),
                    os.path.join(HERE, "spawn.c")], check=True)
    for name in PROGRAMS:
        subprocess.run(["gcc", "-O2", "-o", os.path.join(cdir, name),
                        os.path.join(PROGRAMS_DIR, name + ".c")], check=True)
        subprocess.run(["gcc", "-Os", "-o", os.path.join(cdir, name + "_os"),
                        os.path.join(PROGRAMS_DIR, name + ".c")], check=True)


def build_native(qm4, ndir, programs, spawn):
    """Builds each program with "!run" into ndir/cache and returns the
    seconds of each build: the first "!run" less a run of the cached
    executable."""
    os.makedirs(os.path.join(ndir, "cache"), exist_ok=True)
    seconds = {}
    for name in programs:
        if name in NOT_NATIVE:
            continue
        shutil.copy(os.path.join(PROGRAMS_DIR, name + ".qm4"), ndir)
        for stale in [name + ".qm4", name + ".qm4.exe"]:
            if os.path.exists(os.path.join(ndir, "cache", stale)):
                os.remove(os.path.join(ndir, "cache", stale))
        start = time.perf_counter()
        subprocess.run([qm4], input=f"!run {name}.qm4\n".encode(), cwd=ndir,
                       stdout=subprocess.DEVNULL, check=True)
        total = time.perf_counter() - start
        exe = os.path.join(ndir, "cache", name + ".qm4.exe")
        if not os.path.exists(exe):
            sys.exit(f"the native build of {name} failed")
        run, _, _ = run_once([exe], spawn)
        seconds[name] = max(0.0, total - run)
    return seconds


def generated_source(lines=1000, fresh_tokens=900):
    """A straight-line text of `lines` lines that brings `fresh_tokens` new
    token texts: names v0.., numbers from 1000 on, some if blocks and for
    loops. It prints one checksum at the end."""
    names = [f"v{k}" for k in range(fresh_tokens * 3 // 4)]
    numbers = [str(1000 + 7 * k) for k in range(fresh_tokens - len(names) - 1)]
    out = ["// generated: many distinct tokens, all statement kinds of a typical program"]
    for v in names:
        out.append(f"{v} = 0;")
    k = 0
    while len(out) < lines - 1:
        a = names[k % len(names)]
        b = names[(k * 7 + 3) % len(names)]
        n = numbers[k % len(numbers)]
        kind = k % 5
        if kind == 0 and len(out) < lines - 4:
            out += [f"if ({a} < {n}) {{", f"  {b} += {a} ^ {n};", "}"]
        elif kind == 1 and len(out) < lines - 4:
            out += [f"for ({a} = 0; {a} < 3; {a}++) {{", f"  {b} = {b} * 3 + {a};", "}"]
        elif kind == 2:
            out.append(f"{a} = {b} + {n};")
        elif kind == 3:
            out.append(f"{a} = ({b} >> 2) & {n};")
        else:
            out.append(f"{b} = {a} * {n} - {b};")
        k += 1
    out.append(f'printf("%d\\n", {names[0]});')
    return "\n".join(out) + "\n"


def largest_generated(qm4, path):
    """Writes the generated text with as many fresh tokens as still fit
    below the token limit (the statement and built-in names that the
    compiler's templates bring take codes too) and returns that count."""
    lo, hi = 100, 990
    while hi - lo > 1:
        mid = (lo + hi) // 2
        with open(path, "w") as f:
            f.write(generated_source(fresh_tokens=mid))
        out = subprocess.run([qm4, path], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout
        if b"too many tokens" in out:
            hi = mid
        else:
            lo = mid
    with open(path, "w") as f:
        f.write(generated_source(fresh_tokens=lo))
    return lo


def hyperfine_medians(commands, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(["hyperfine", "-N", "--warmup", "10", "--runs", str(runs),
                        "--style", "none", "--export-json", report.name] + commands,
                       check=True, stdout=subprocess.DEVNULL)
        results = json.load(open(report.name))["results"]
    return [r["median"] for r in results]


def machine():
    cpu = platform.processor() or "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{time.strftime('%Y-%m-%d')}, {cpu}, {os.cpu_count()} cores"


def profile(binary, programs, top):
    """Runs each program with the counting build and prints the most
    executed handlers and handler pairs: per program with their share of its
    dispatches, then over all programs by the sum of those shares."""
    total_ops, total_pairs = {}, {}
    for name in programs:
        result = subprocess.run([binary, os.path.join(PROGRAMS_DIR, name + ".qm4")], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=PROGRAMS_DIR, check=True)
        ops, pairs = {}, {}
        for line in result.stderr.decode().splitlines():
            parts = line.split(" ", 3)
            if len(parts) == 4 and parts[0] == "profile":
                (ops if parts[1] == "op" else pairs)[parts[3]] = int(parts[2])
        dispatches = sum(ops.values()) or 1
        print(f"\n{name}: {dispatches} dispatches")
        for table, totals, label in [(ops, total_ops, "handler"), (pairs, total_pairs, "pair")]:
            ranked = sorted(table.items(), key=lambda kv: -kv[1])
            for key, count in ranked[:top]:
                print(f"  {label:7} {100 * count / dispatches:5.1f}%  {key}")
            for key, count in table.items():
                totals[key] = totals.get(key, 0) + count / dispatches
    for totals, label in [(total_ops, "handler"), (total_pairs, "pair")]:
        print(f"\nall programs, by the sum of the shares: {label}s")
        for key, share in sorted(totals.items(), key=lambda kv: -kv[1])[:2 * top]:
            print(f"  {100 * share:6.1f}%  {key}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qm4", required=True, help="the interpreter binary")
    ap.add_argument("--work", required=True, help="directory for built C programs and scratch files")
    ap.add_argument("--runs", type=int, default=5, help="runs per program and system (median)")
    ap.add_argument("--python-runs", type=int, default=None,
                    help="runs of the Python versions, which take longest (default: --runs)")
    ap.add_argument("--only", nargs="*", default=None, help="a subset of the programs")
    ap.add_argument("--markdown", action="store_true", help="print the table as markdown")
    ap.add_argument("--refresh-bench", default=None,
                    help="the window refresh measurement to run under Xvfb after the table")
    ap.add_argument("--clock-qm4", default=None,
                    help="a dynamically linked interpreter whose WAV rendering on the virtual clock is timed")
    ap.add_argument("--profile", metavar="BINARY", help="profile with this counting build instead of timing")
    ap.add_argument("--top", type=int, default=12, help="lines per program in a profile")
    ap.add_argument("--baseline", default=None,
                    help="a second interpreter binary run in the same rotation, to compare QM4 with")
    args = ap.parse_args()
    if args.profile:
        return profile(os.path.abspath(args.profile), args.only or PROGRAMS, args.top)
    qm4 = os.path.abspath(args.qm4)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    work = os.path.abspath(args.work)
    programs = args.only or PROGRAMS
    python_runs = max(1, min(args.runs, args.python_runs or args.runs))
    for tool in ["gcc", "luajit", "lua5.4", "python3", "hyperfine"]:
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")
    build_c(os.path.join(work, "c"))
    spawn = os.path.join(work, "c", "spawn")
    build_seconds = build_native(qm4, os.path.join(work, "native"), programs, spawn)
    # The interpreters run from copies: a binary fresh from the linker peaks
    # about 300 KiB higher in resident memory than a plain copy of the same
    # bytes (the page cache maps the linker's output in larger pieces), which
    # says nothing about the interpreter. The native builds above still find
    # their support files beside the original.
    qm4 = copy_binary(qm4, os.path.join(work, "bin", "qm4"))
    if baseline:
        baseline = copy_binary(baseline, os.path.join(work, "bin", "baseline"))

    rows = []
    failures = []
    for name in programs:
        systems = [s for s in SYSTEMS if s != "native" or name not in NOT_NATIVE]
        systems += [BASELINE] if baseline else []
        times = {s: [] for s in systems}
        rss = {s: [] for s in systems}
        outputs = {}
        for r in range(args.runs):
            order = systems[r % len(systems):] + systems[:r % len(systems)]
            copies = os.path.join(work, "bin", "round")
            for system in systems:
                if system in COPIED:
                    copy_binary(binary(system, name, qm4, os.path.join(work, "c"), baseline),
                                copy_of(system, copies))
            for system in order:
                if system == "python3" and r >= python_runs:
                    continue
                cmd = command(system, name, copies)
                seconds, kib, text = run_once(cmd, spawn)
                times[system].append(seconds)
                rss[system].append(kib)
                outputs.setdefault(system, set()).add(text)
        expected = outputs["gcc -O2"]
        for system in systems:
            if outputs[system] != expected:
                failures.append(f"{name}: {system} printed {sorted(outputs[system])}, gcc {sorted(expected)}")
        med = {s: statistics.median(times[s]) for s in systems}
        rows.append((name, med, max(rss["QM4"]), max(rss["lua5.4"])))
        print(f"  {name}: " + ", ".join(f"{s} {med[s]:.2f}s" for s in systems), file=sys.stderr)

    # Compile time of a large file, and start to first prompt.
    big = os.path.join(work, "generated.qm4")
    fresh = largest_generated(qm4, big)
    empty = os.path.join(work, "empty.qm4")
    with open(empty, "w") as f:
        f.write("\n")
    _, _, text = run_once([qm4, big], spawn)
    lines = sum(1 for _ in open(big))
    big_ok = text.strip().lstrip("-").isdigit()
    if not big_ok:
        failures.append(f"generated file: {text[:200]}")
    t_big, t_empty, t_prompt = hyperfine_medians([f"{qm4} {big}", f"{qm4} {empty}", qm4], 100)

    sep = " | " if args.markdown else "  "
    head = (["program"] + SYSTEMS + [f"QM4/{p.replace(' ', '')}" for p in PEERS] + ["QM4 RSS", "Lua RSS"]
            + ["native/gcc -Os", "native build"])
    widths = [9, 8, 7, 7, 12, 7, 8, 8, 7, 11, 16, 10, 9, 9, 9, 14, 12]
    if baseline:
        head += [BASELINE, "QM4/base"]
        widths += [9, 9]
    def fmt(cells):
        if args.markdown:
            return "| " + " | ".join(cells) + " |"
        return sep.join(c.rjust(w) for c, w in zip(cells, widths))
    runs = f"median of {args.runs} alternating runs"
    if python_runs != args.runs:
        runs += f" ({python_runs} for python3)"
    print(f"\nQM4 benchmarks, {machine()}; {runs}, wall seconds")
    print(fmt(head))
    if args.markdown:
        print("|" + "|".join("---" for _ in head) + "|")
    slower = []
    ahead_of_jit = 0
    for name, med, qrss, lrss in rows:
        ahead_of_jit += med["QM4"] < med["luajit"]
        cells = [name] + [f"{med[s]:.2f}" if s in med else "-" for s in SYSTEMS]
        cells += [f"{med['QM4'] / med[p]:.2f}" for p in PEERS]
        cells += [f"{qrss / 1024:.1f}M", f"{lrss / 1024:.1f}M"]
        native = med.get("native")
        cells += [f"{native / med['gcc -Os']:.2f}" if native else "-",
                  f"{build_seconds[name]:.2f}s" if name in build_seconds else "-"]
        if baseline:
            cells += [f"{med[BASELINE]:.2f}", f"{med['QM4'] / med[BASELINE]:.3f}"]
        print(fmt(cells))
        if native and native > 1.2 * med["gcc -Os"]:
            slower.append(f"{name}: the native build is more than 1.2 times the time of gcc -Os")
        for p in ["luajit -joff", "lua5.4"]:
            if med["QM4"] >= med[p]:
                slower.append(f"{name}: QM4 is not faster than {p}")
        if qrss >= lrss:
            slower.append(f"{name}: QM4 peak RSS {qrss} KiB is not below Lua 5.4's {lrss} KiB")
    # The interpreter's standing against compiled C: QM4's time over gcc -O2's
    # as a geometric mean over the programs run (and over the baseline's).
    def geomean(values):
        return math.exp(sum(math.log(v) for v in values) / len(values))
    over_gcc = geomean([med["QM4"] / med["gcc -O2"] for _, med, _, _ in rows])
    line = f"\nQM4 / gcc -O2, geometric mean over {len(rows)} programs: {over_gcc:.2f}"
    if baseline:
        line += f" (QM4 base: {geomean([med[BASELINE] / med['gcc -O2'] for _, med, _, _ in rows]):.2f})"
    print(line)
    print(f"QM4 ahead of LuaJIT with its JIT on {ahead_of_jit} of {len(rows)} programs")
    if len(rows) == len(PROGRAMS) and over_gcc >= 4.5:
        slower.append(f"QM4 / gcc -O2 is {over_gcc:.2f} as a geometric mean, not below 4.5")
    compile_ms = (t_big - t_empty) * 1000
    print(f"\ncompile and run of a generated {lines}-line file with {fresh} fresh tokens, at the token limit: "
          f"{compile_ms:.2f} ms (whole process {t_big * 1000:.2f} ms less an empty file's {t_empty * 1000:.2f} ms)")
    print(f"start to first prompt, standard input at end: {t_prompt * 1000:.2f} ms (whole process)")
    t_250k, t_1m = translation_times(qm4, work)
    print(f"native build up to gcc (translation) of `pr 1;` lines: 1 MB {t_1m * 1000:.1f} ms, "
          f"250 KB {t_250k * 1000:.1f} ms (ratio {t_1m / max(t_250k, 1e-6):.1f}, 4 when linear)")
    if args.refresh_bench:
        for line in refresh_times(os.path.abspath(args.refresh_bench)):
            print(line)
    if args.clock_qm4:
        line, render_s = virtual_clock_time(os.path.abspath(args.clock_qm4), work, args.runs)
        print(line)
        if render_s is not None and render_s >= 1:
            slower.append("rendering examples/music.qm4 on the virtual clock takes 1 s or more")
    if compile_ms >= 5:
        slower.append("the generated file takes 5 ms or more")
    if t_1m > 6 * max(t_250k, 0.005):
        slower.append("the translation grows faster than the source")
    if t_prompt * 1000 >= 10:
        slower.append("start to first prompt takes 10 ms or more")
    for line in failures:
        print("CHECKSUM MISMATCH: " + line)
    for line in slower:
        print("GOAL MISSED: " + line)
    return 1 if failures else 0


def virtual_clock_time(qm4, work, runs):
    """The line of the WAV rendering of examples/music.qm4 on the virtual
    clock (the median of `runs` runs) and that time in seconds, or None when
    it could not be measured."""
    import wave
    example = os.path.join(HERE, "..", "examples", "music.qm4")
    wav = os.path.join(work, "music.wav")
    env = dict(os.environ, QM4_CLOCK="virtual", QM4_WAV_FILE=wav)
    env.pop("DISPLAY", None)
    times = []
    for _ in range(max(runs, 1)):
        start = time.perf_counter()
        done = subprocess.run([qm4, example], env=env, capture_output=True, text=True, timeout=120)
        times.append(time.perf_counter() - start)
        if done.returncode != 0 or not os.path.exists(wav):
            return f"virtual clock: not measured, {done.stderr.strip() or 'no WAV file was written'}", None
    with wave.open(wav) as w:
        music_s = w.getnframes() / w.getframerate()
    render_s = statistics.median(times)
    return (f"WAV rendering of examples/music.qm4 on the virtual clock: {render_s * 1000:.0f} ms "
            f"for {music_s:.1f} s of music ({music_s / render_s:.0f} times real time)"), render_s


def translation_times(qm4, work, runs=5):
    """Median seconds of "!run" of sources of `pr 1;` lines, 250 KB and 1 MB,
    with a gcc that fails at once earlier on the search path: the load, the
    translation and the writing of ec_tmp.c, less the same for an empty
    source. Linear in the source when the larger takes about four times as
    long."""
    folder = os.path.join(work, "translate")
    os.makedirs(os.path.join(folder, "cache"), exist_ok=True)
    stub = os.path.join(folder, "bin")
    os.makedirs(stub, exist_ok=True)
    with open(os.path.join(stub, "gcc"), "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    os.chmod(os.path.join(stub, "gcc"), 0o755)
    env = dict(os.environ, PATH=stub + ":" + os.environ.get("PATH", ""))

    def median(name):
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run([qm4], input=f"!run {name}\n".encode(), cwd=folder, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times.append(time.perf_counter() - start)
        return statistics.median(times)

    sizes = {"t250k.qm4": 250_000, "t1m.qm4": 1_000_000, "t0.qm4": 0}
    for name, size in sizes.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write("pr 1;\n" * (size // 6))
    empty = median("t0.qm4")
    return median("t250k.qm4") - empty, median("t1m.qm4") - empty


def refresh_times(bench):
    """The lines of the window refresh measurement, run on a private Xvfb
    screen so the numbers do not depend on a desktop's compositor."""
    if not shutil.which("Xvfb"):
        return ["window refresh: not measured, Xvfb is not installed"]
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            return ["window refresh: not measured, Xvfb did not start"]
        env = dict(os.environ, DISPLAY=":" + display)
        done = subprocess.run([bench], env=env, capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            return [f"window refresh: not measured, {done.stderr.strip()}"]
        return done.stdout.strip().splitlines()
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
