#!/usr/bin/env python3
"""The browser beside Linux: each program of bench/programs run by the Linux
interpreter and, exported with `qm4 --html`, in headless Chromium (the time
from the page's start of the interpreter to its end, as the page measures
it), with Lua 5.4 for reference, the best of --runs runs each; then the size
of an exported page and the time the playground takes to reach its prompt.
   bench/web.py --qm4 build/qm4 --work DIR [--runs N]"""
import argparse, glob, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
ap = argparse.ArgumentParser()
ap.add_argument('--qm4', required=True)
ap.add_argument('--work', required=True)
ap.add_argument('--runs', type=int, default=3)
a = ap.parse_args()
a.work = os.path.abspath(a.work)  # the pages are opened by file:// URLs
sys.argv = [sys.argv[0], a.qm4]
import browser_tests as bt  # noqa: E402

reason = bt.skip_reason()
if reason:
    print('browser bench skipped: %s (%s)' % (reason, bt.INSTALL))
    sys.exit(0)
os.makedirs(a.work, exist_ok=True)
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'programs')
profile = tempfile.mkdtemp(prefix='qm4-bench-profile-')
d = bt.start_browser(profile)


def wall(command):
    best = None
    for _ in range(a.runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=here)
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def page(path):
    best = None
    for _ in range(a.runs):
        d.get('about:blank')
        d.get('file://' + path)
        end = time.time() + 600
        while time.time() < end and not d.execute_script('return typeof QM4 === "object" && QM4.ended !== null'):
            time.sleep(0.01)
        t = d.execute_script('return QM4.runMs') / 1000
        best = t if best is None else min(best, t)
    return best


lua = shutil.which('lua5.4')
print('%-10s %9s %9s %7s %9s' % ('program', 'linux s', 'browser s', 'ratio', 'lua5.4 s'))
sizes = []
for source in sorted(glob.glob(os.path.join(here, os.environ.get('QM4_BENCH_ONLY', '*') + '.qm4'))):
    name = os.path.basename(source)[:-4]
    out = os.path.join(a.work, name + '.html')
    subprocess.run([a.qm4, '--html', source, '-o', out], check=True, stdout=subprocess.DEVNULL)
    sizes.append(os.path.getsize(out))
    native = wall([os.path.abspath(a.qm4), source])
    browser = page(out)
    lua_s = wall([lua, name + '.lua']) if lua and os.path.exists(os.path.join(here, name + '.lua')) else None
    print('%-10s %9.3f %9.3f %7.2f %9s' % (name, native, browser, browser / native,
                                          '%.3f' % lua_s if lua_s else '-'))
print('exported page: %d bytes at most (limit 1.5 MB = %d)' % (max(sizes), 1536 * 1024))
start = time.time()
d.get('file://' + bt.PLAYGROUND)
while not d.execute_script('return typeof QM4 === "object" && QM4.isWaiting'):
    time.sleep(0.005)
print('the playground reached its prompt in %.2f s' % (time.time() - start))
d.quit()
shutil.rmtree(profile, ignore_errors=True)
