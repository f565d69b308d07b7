#!/usr/bin/env python3
"""The browser beside Linux: each program of bench/programs run by the Linux
interpreter (--linux, a release build; --qm4 by default) and, exported with
`qm4 --html`, in headless Chromium (the time from the page's start of the
interpreter to its end, as the page measures it), in --runs rounds that
alternate the two, minimum and median of each and their ratios, with Lua 5.4
for reference (best of --runs); then the size of an exported page and the
time the playground takes to reach its prompt.
   bench/web.py --qm4 build/qm4 --work DIR [--linux build-bench/qm4] [--runs N]"""
import argparse, glob, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
ap = argparse.ArgumentParser()
ap.add_argument('--qm4', required=True)
ap.add_argument('--work', required=True)
ap.add_argument('--linux')
ap.add_argument('--runs', type=int, default=3)
a = ap.parse_args()
a.linux = os.path.abspath(a.linux or a.qm4)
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
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=here)
    return time.perf_counter() - start


def page(path):
    d.get('about:blank')
    d.get('file://' + path)
    end = time.time() + 600
    while time.time() < end and not d.execute_script('return typeof QM4 === "object" && QM4.ended !== null'):
        time.sleep(0.01)
    return d.execute_script('return QM4.runMs') / 1000


lua = shutil.which('lua5.4')
print('seconds, %d rounds alternating Linux (%s) and the browser' % (a.runs, os.path.relpath(a.linux)))
print('%-10s %9s %9s %7s %9s %9s %7s %9s' % ('program', 'linux min', 'browser', 'ratio',
                                              'linux med', 'browser', 'ratio', 'lua5.4'))
sizes = []
for source in sorted(glob.glob(os.path.join(here, os.environ.get('QM4_BENCH_ONLY', '*') + '.qm4'))):
    name = os.path.basename(source)[:-4]
    out = os.path.join(a.work, name + '.html')
    subprocess.run([a.qm4, '--html', source, '-o', out], check=True, stdout=subprocess.DEVNULL)
    sizes.append(os.path.getsize(out))
    native, browser = [], []
    for _ in range(a.runs):
        native.append(wall([a.linux, source]))
        browser.append(page(out))
    lua_s = (min(wall([lua, name + '.lua']) for _ in range(a.runs))
             if lua and os.path.exists(os.path.join(here, name + '.lua')) else None)
    low = (min(native), min(browser))
    mid = (statistics.median(native), statistics.median(browser))
    print('%-10s %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f %9s' % (
        name, low[0], low[1], low[1] / low[0], mid[0], mid[1], mid[1] / mid[0],
        '%.3f' % lua_s if lua_s else '-'))
    sys.stdout.flush()
print('exported page: %d bytes at most (limit 1.5 MB = %d)' % (max(sizes), 1536 * 1024))
start = time.time()
d.get('file://' + bt.PLAYGROUND)
while not d.execute_script('return typeof QM4 === "object" && QM4.isWaiting'):
    time.sleep(0.005)
print('the playground reached its prompt in %.2f s' % (time.time() - start))
d.quit()
shutil.rmtree(profile, ignore_errors=True)
