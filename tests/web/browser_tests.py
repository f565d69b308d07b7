#!/usr/bin/env python3
"""QM4 in a real browser: headless Chromium driven through Selenium opens the
playground (build/web/index.html) and pages written by `qm4 --html`, and
compares what they print, draw and play with what the Linux build does.
   browser_tests.py QM4_BINARY [unittest arguments]
Exits 77 (skipped) with one line when Chromium, its driver or Selenium is
missing, or the pages have not been built."""
import base64
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
QM4 = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'qm4')
PAGES = os.path.join(os.path.dirname(QM4), 'web')
PLAYGROUND = os.path.join(PAGES, 'index.html')
DRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'
INSTALL = 'sudo apt-get install -y emscripten chromium chromium-driver python3-selenium; make web'

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None


def skip_reason():
    if webdriver is None:
        return 'Selenium is missing'
    if not os.path.exists(DRIVER) or not shutil.which('chromium'):
        return 'Chromium or its driver is missing'
    if not os.path.exists(os.path.join(PAGES, 'qm4-page.html')):
        return 'the pages are not built'
    return None


def read(path):
    with open(path) as f:
        return f.read()


def linux(stdin_text, *args, env=None, cwd=None):
    """Standard output of the Linux build, without a display."""
    e = dict(os.environ)
    e.pop('DISPLAY', None)
    e.update(env or {})
    return subprocess.run([QM4, *args], input=stdin_text.encode(), capture_output=True,
                          env=e, cwd=cwd, timeout=60).stdout


def start_browser(profile):
    o = webdriver.ChromeOptions()
    for a in ('--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
              '--user-data-dir=' + profile):
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument('--no-sandbox')  # Chromium refuses to run as root with its sandbox
    o.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
    return webdriver.Chrome(service=Service(DRIVER), options=o)


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='qm4-web-')
        cls.d = start_browser(os.path.join(cls.work, 'profile'))
        cls.d.set_script_timeout(30)

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    # ---- helpers ----

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def wait(self, condition, timeout=20, what='the page'):
        end = time.time() + timeout
        while time.time() < end:
            if self.js('return ' + condition):
                return
            time.sleep(0.02)
        self.fail('%s: timed out waiting for %s; output so far: %r'
                  % (what, condition, self.js('return QM4.stdout')))

    def open(self, path, fragment=''):
        self.d.get('about:blank')
        self.d.get('file://' + path + fragment)
        self.wait('typeof QM4 === "object" && QM4.started')

    def stdout(self):
        return self.js('return QM4.stdout').encode('latin-1')

    def at_prompt(self):
        """Waits until the shell prompts again with nothing left to read."""
        self.wait('QM4.isWaiting && QM4.stdout.endsWith("\\nQM4>")')

    def type_lines(self, lines):
        box = self.d.find_element(By.ID, 'prompt')
        for line in lines:
            self.js('arguments[0].value = arguments[1]', box, line)
            box.send_keys(Keys.ENTER)

    def export(self, name, text):
        source = os.path.join(self.work, name)
        with open(source, 'w') as f:
            f.write(text)
        page = os.path.join(self.work, os.path.splitext(name)[0] + '.html')
        r = subprocess.run([QM4, '--html', source], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return page

    def pixels(self, window_id, first=False):
        p = self.js('return QM4.pixels(arguments[0], arguments[1])', window_id, first)
        return p['width'], p['height'], base64.b64decode(p['rgb'])

    def assert_golden(self, png, window_id, what, first=False):
        from PIL import Image
        golden = Image.open(png).convert('RGB')
        width, height, rgb = self.pixels(window_id, first)
        self.assertEqual((width, height), golden.size, what)
        theirs = golden.tobytes()
        differ = sum(1 for k in range(0, len(rgb), 3) if rgb[k:k + 3] != theirs[k:k + 3])
        self.assertEqual(differ, 0, '%s: %d pixels differ from %s' % (what, differ, png))

    # ---- the shell ----

    def test_tour_prints_what_linux_prints(self):
        with open(os.path.join(ROOT, 'README.md')) as f:
            tour = re.search(r'## A short tour(.*?)\n## ', f.read(), re.S).group(1)
        lines = [m.group(1) for m in re.finditer(r'^QM4>(.*)$', tour, re.M)]
        self.assertGreaterEqual(len(lines), 4)
        self.open(PLAYGROUND)
        self.assertEqual(self.js('return document.activeElement.id'), 'prompt')
        self.at_prompt()
        self.type_lines(lines)
        self.wait('QM4.stdout.split("QM4>").length > %d' % (len(lines) + 1))
        self.at_prompt()
        self.assertEqual(self.stdout(), linux('\n'.join(lines) + '\n'))

    def test_errors_look_as_on_linux(self):
        # A run error, compile errors and a device's refusal, as the Linux shell prints them.
        lines = ['int a[3]; a[5] = 1;', 'print (;', 'w = aOpenWin(0, 0, "t");', 'print 7;']
        self.open(PLAYGROUND)
        self.at_prompt()
        self.type_lines(lines)
        self.wait('QM4.stdout.endsWith("7\\n\\nQM4>")')
        self.at_prompt()
        self.assertEqual(self.stdout(), linux('\n'.join(lines) + '\n'))

    def test_what_the_browser_cannot_do_says_so_and_goes_on(self):
        cases = [('$ ls', b'running other programs is not available in the browser\n'),
                 ('$$ ls', b'running other programs is not available in the browser\n'),
                 ('!run x.qm4', b'native builds (!run, !) are not available in the browser\n'),
                 ('! print 1;', b'native builds (!run, !) are not available in the browser\n'),
                 ('WINPOS "x", 1, 1;', b'WINPOS and WINSIZ are not available in the browser\n'),
                 ('new notes.txt', b"files other than the program's own are not available in the browser: notes.txt\n"),
                 ('run other.qm4', b"files other than the program's own are not available in the browser: other.qm4\n"),
                 ('w = aOpenWin(8, 8, "p"); PICTURE "p.bmp"; print 3;',
                  b"files other than the program's own are not available in the browser: p.bmp\n3\n")]
        self.open(PLAYGROUND)
        self.at_prompt()
        for line, said in cases:
            before = len(self.stdout())
            self.type_lines([line])
            self.wait('QM4.stdout.length > %d && QM4.isWaiting' % before)
            self.at_prompt()
            self.assertEqual(self.stdout()[before:], said + b'\nQM4>', line)

    def test_stop_ends_an_endless_loop_and_the_page_stays_responsive(self):
        self.open(PLAYGROUND)
        self.at_prompt()
        # An empty loop, and one whose every round is a long built-in call.
        for k, loop in enumerate(['for (;;) { }',
                                  'w = aOpenWin(1200, 1200, "big"); for (;;) { aFillRect(w, 1200, 1200, 0, 0, 1); }']):
            self.type_lines([loop])
            self.wait('!QM4.isWaiting')
            time.sleep(0.3)
            # The page answers while the loop runs.
            for _ in range(5):
                started = time.time()
                self.assertEqual(self.js('return 1 + 1'), 2)
                self.assertLess(time.time() - started, 0.25, loop)
            self.assertFalse(self.js('return QM4.isWaiting'))
            started = time.time()
            self.d.find_element(By.ID, 'stop').click()
            self.at_prompt()
            self.assertLess(time.time() - started, 1.0)
            # From the click to the prompt, on the page's clock.
            self.assertLess(self.js('return QM4.waitingSince - QM4.stoppedAt'), 100, loop)
            self.type_lines(['print %d;' % k])
            self.wait('QM4.stdout.endsWith("%d\\n\\nQM4>")' % k)

    def test_a_program_reads_its_input_from_the_prompt(self):
        self.open(PLAYGROUND)
        self.at_prompt()
        self.type_lines(['x = aInput("number? "); print x * 2;', '21'])
        self.wait('QM4.stdout.indexOf("42") >= 0')
        self.at_prompt()
        self.assertEqual(self.stdout(), linux('x = aInput("number? "); print x * 2;\n21\n'))

    # ---- exported pages ----

    def test_export_refuses_a_program_that_does_not_compile(self):
        source = os.path.join(self.work, 'broken.qm4')
        with open(source, 'w') as f:
            f.write('print 1;\nprint (;\n')
        page = os.path.join(self.work, 'broken.html')
        exported = subprocess.run([QM4, '--html', source], capture_output=True, timeout=60)
        batch = subprocess.run([QM4, source], capture_output=True, timeout=60)
        self.assertEqual(exported.returncode, 1)
        self.assertEqual(exported.stderr, batch.stderr)
        self.assertIn(b'broken.qm4:2', exported.stderr)
        self.assertFalse(os.path.exists(page))

    def test_an_exported_page_runs_its_program_without_a_network_request(self):
        text = 'for (i = 1; i <= 3; i++) { printf("line %d\\n", i); }\nprint 6 * 7;\n'
        page = self.export('hello.qm4', text)
        self.assertLess(os.path.getsize(page), 1536 * 1024)
        self.d.get_log('performance')
        self.open(page)
        self.wait('QM4.ended !== null')
        self.assertEqual(self.js('return QM4.ended'), 0)
        source = os.path.join(self.work, 'hello.qm4')
        self.assertEqual(self.stdout(), linux('', source))
        page_url = 'file://' + page
        requests = []
        for entry in self.d.get_log('performance'):
            m = json.loads(entry['message'])['message']
            if m['method'] == 'Network.requestWillBeSent':
                url = m['params']['request']['url']
                if url not in ('about:blank', page_url) and not url.startswith(('data:', 'blob:')):
                    requests.append(url)
        self.assertEqual(requests, [])

    def test_golden_pictures(self):
        # The ones that load a picture file are the next test's.
        cases = [c for c in sorted(glob.glob(os.path.join(ROOT, 'tests', 'golden', '*.qm4')))
                 if 'PICTURE' not in read(c)]
        self.assertTrue(cases)
        for case in cases:
            name = os.path.basename(case)
            page = self.export(name, read(case))
            self.open(page)
            self.wait('QM4.ended !== null', what=name)
            self.assert_golden(case[:-4] + '.png', self.js('return QM4.windowIds()')[-1], name)
            expected = case[:-4] + '.expected'
            if os.path.exists(expected):
                self.assertEqual(self.stdout(), read(expected).encode(), name)

    def test_golden_pictures_of_picture_files_are_not_the_pages(self):
        # A golden case that draws a picture file (picture.qm4 and its BMP)
        # runs in the browser too, where loading files other than the
        # program's own is not available: each PICTURE line says so and the
        # program goes on. Its golden pixels hold the pictures, so they are
        # not compared.
        cases = [c for c in sorted(glob.glob(os.path.join(ROOT, 'tests', 'golden', '*.qm4')))
                 if 'PICTURE' in read(c)]
        self.assertTrue(cases)
        for case in cases:
            name = os.path.basename(case)
            page = self.export(name, read(case))
            self.open(page)
            self.wait('QM4.ended !== null', what=name)
            files = re.findall(r'PICTURE\s+"([^"]*)"', read(case))
            self.assertEqual(self.stdout(), b''.join(
                b"files other than the program's own are not available in the browser: %s\n"
                % f.encode() for f in files), name)
            self.assertEqual(self.js('return QM4.ended'), 0, name)
        self.skipTest('not compared with their golden pixels (%s): loading files other than the '
                      "program's own is not available in the browser"
                      % ', '.join(os.path.basename(c) for c in cases))

    def test_f12_downloads_the_picture(self):
        downloads = os.path.join(self.work, 'downloads')
        os.makedirs(downloads, exist_ok=True)
        self.d.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
        case = os.path.join(ROOT, 'tests', 'golden', 'patterns.qm4')
        self.open(self.export('patterns.qm4', read(case)))
        self.wait('QM4.ended !== null')
        self.d.find_element(By.CSS_SELECTOR, '#windows canvas').send_keys(Keys.F12)
        picture = os.path.join(downloads, 'qm4-0001.png')
        end = time.time() + 10
        while time.time() < end and not os.path.exists(picture):
            time.sleep(0.05)
        from PIL import Image
        golden = Image.open(case[:-4] + '.png').convert('RGB')
        saved = Image.open(picture).convert('RGB')
        self.assertEqual(saved.size, golden.size)
        self.assertEqual(saved.tobytes(), golden.tobytes())

    def test_examples_played_as_their_pictures_were_made(self):
        # examples/make_snapshots.sh plays keys into each example and keeps its
        # last picture; the same keys on the canvas leave the same picture.
        with open(os.path.join(ROOT, 'examples', 'make_snapshots.sh')) as f:
            script = f.read().replace('\\\n', ' ')
        names = {'Right': Keys.RIGHT, 'Left': Keys.LEFT, 'Up': Keys.UP, 'Down': Keys.DOWN, 'space': ' '}
        plays = re.findall(r'^(?:\S+=\S+ )?play (\w+) "[^"]*" ?(.*)$', script, re.M)
        self.assertGreaterEqual(len(plays), 3)
        for name, keys in plays:
            with open(os.path.join(ROOT, 'examples', name + '.qm4')) as f:
                page = self.export(name + '.qm4', f.read())
            self.open(page)
            self.wait('QM4.windowIds().length > 0', what=name)
            canvas = self.d.find_element(By.CSS_SELECTOR, '#windows canvas')
            time.sleep(0.5)
            for key in keys.split():
                if key == 'pause':
                    time.sleep(1)
                else:
                    canvas.send_keys(names.get(key, key))
                    time.sleep(0.05)
            time.sleep(0.5)
            canvas.send_keys(Keys.ESCAPE)
            self.wait('QM4.ended !== null', what=name)
            shown = self.js('return QM4.windowIds()')[0]
            # The first picture is the one Linux leaves without a display.
            first = os.path.join(self.work, name + '-first.png')
            linux('', name + '.qm4', env={'QM4_SNAPSHOT': first}, cwd=os.path.join(ROOT, 'examples'))
            self.assert_golden(first, shown, name + ' (first picture)', first=True)
            # A program that moves with the clock ends in a picture of its own.
            if set(keys.split()) != {'pause'}:
                self.assert_golden(os.path.join(ROOT, 'examples', name + '.png'), shown, name)

    def test_keys_reach_aInkey_in_order(self):
        page = self.export('keys.qm4', 'w = aOpenWin(32, 32, "keys");\nprints "ready";\n'
                           'for (;;) { k = aInkey(w, 1); if (k == 27) { break; } if (k) { print k; } }\n'
                           'prints "done";\n')
        self.open(page)
        self.wait('QM4.stdout.indexOf("ready") >= 0')
        canvas = self.d.find_element(By.CSS_SELECTOR, '#windows canvas')
        canvas.click()
        canvas.send_keys('a', 'B', '7', Keys.LEFT, Keys.RIGHT, Keys.UP, Keys.DOWN, Keys.ENTER,
                         Keys.BACKSPACE, Keys.ESCAPE)
        self.wait('QM4.ended !== null')
        self.assertEqual(self.stdout().decode().split(),
                         ['ready', '97', '66', '55', str(0x1024), str(0x1025), str(0x1026),
                          str(0x1027), '10', '8', 'done'])

    # ---- the mouse ----

    def mouse(self, kind, x, y, button='none', buttons=0, delta=0):
        """The browser's own input at CSS pixel (x, y) of the page (as the
        pointer would give it, through the DevTools protocol): kind is moved,
        pressed, released or wheel, buttons those held after it."""
        if kind == 'moved' and buttons:  # a move tells a button held, as a mouse's does
            button = 'left' if buttons & 1 else 'right' if buttons & 2 else 'middle'
        event = {'type': {'moved': 'mouseMoved', 'pressed': 'mousePressed', 'released': 'mouseReleased',
                          'wheel': 'mouseWheel'}[kind], 'x': x, 'y': y, 'button': button, 'buttons': buttons}
        if kind in ('pressed', 'released'):
            event['clickCount'] = 1
        if kind == 'wheel':
            event.update(deltaX=0, deltaY=delta)
        self.d.execute_cdp_cmd('Input.dispatchMouseEvent', event)

    def test_the_mouse_reads_as_on_x11(self):
        # tests/x11/mouse.qm4 answers a key with what it sees, as under Xvfb
        # (x11_mouse_test.sh): the same steps give the same answers.
        page = self.export('mouse.qm4', read(os.path.join(ROOT, 'tests', 'x11', 'mouse.qm4')))
        self.open(page)
        self.wait('QM4.stdout.split("\\n").length > 2')
        self.assertEqual(self.stdout(), b'1\nbefore -1 -1\n')
        left, top, scale = self.js(
            'var c = document.querySelector("#windows canvas"), r = c.getBoundingClientRect();'
            'return [r.left, r.top, c.width / 100]')
        self.assertGreater(scale, 1)  # the canvas is scaled up: positions are the window's own

        def at(x, y):
            return left + (x + 0.5) * scale, top + (y + 0.5) * scale
        outside = (left + 100 * scale + 40, top + 40)
        state = {'buttons': 0}
        bits = {'left': 1, 'right': 2, 'middle': 4}  # the protocol's, as the browser's

        def move(x, y):
            self.mouse('moved', *(at(x, y) if x >= 0 else outside), buttons=state['buttons'])

        def press(button, down=True, where=None):
            state['buttons'] = state['buttons'] | bits[button] if down else state['buttons'] & ~bits[button]
            x, y = where or state['at']
            self.mouse('pressed' if down else 'released', x, y, button=button, buttons=state['buttons'])

        def ask(key):
            before = self.stdout()
            self.d.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': 'keyDown', 'key': key, 'text': key})
            self.d.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key})
            end_mark = 'c end\n' if key == 'c' else '\n'
            self.wait('QM4.stdout.length > %d && QM4.stdout.endsWith(%r)' % (len(before), end_mark))
            return self.stdout()[len(before):].decode().rstrip('\n').replace('\n', '|')

        def go(x, y):
            state['at'] = at(x, y) if x >= 0 else outside
            move(x, y)

        steps = [  # (what, the events, the key asked, the answer)
            ('motion', lambda: go(10, 20), 'p', 'p 10 20 0'),
            ('the last pixel', lambda: go(99, 79), 'p', 'p 99 79 0'),
            ('left held', lambda: press('left'), 'p', 'p 99 79 1'),
            ('left and right held', lambda: press('right'), 'p', 'p 99 79 5'),
            ('a drag', lambda: go(50, 40), 'p', 'p 50 40 5'),
            ('right held', lambda: press('left', False), 'p', 'p 50 40 4'),
            ('nothing held', lambda: press('right', False), 'p', 'p 50 40 0'),
            ('middle held', lambda: press('middle'), 'p', 'p 50 40 2'),
            ('middle let go', lambda: press('middle', False), 'p', 'p 50 40 0'),
            ('the presses, in order', None, 'c', 'c 1 99 79|c 3 99 79|c 2 50 40|c end'),
            ('a quick click is let go', lambda: (go(30, 31), press('left'), press('left', False)),
             'p', 'p 30 31 0'),
            ('a quick click is queued', None, 'c', 'c 1 30 31|c end'),
            ('the wheel up and down', lambda: (self.mouse('wheel', *at(30, 31), delta=-120),
                                               self.mouse('wheel', *at(30, 31), delta=120)),
             'c', 'c 4 30 31|c 5 30 31|c end'),
            ('outside', lambda: go(-1, -1), 'p', 'p -1 -1 0'),
            ('inside again', lambda: go(5, 6), 'p', 'p 5 6 0'),
            ('dragged outside', lambda: (press('left'), go(-1, -1)), 'p', 'p -1 -1 1'),
            ('let go outside', lambda: press('left', False), 'p', 'p -1 -1 0'),
            ('the press of the drag', None, 'c', 'c 1 5 6|c end'),
            ('modes 0, 1, 2, 3, other', lambda: (go(7, 8), press('right'), press('right', False),
                                                go(9, 10), press('left'), press('left', False)),
             'q', 'q 3 3 3 7 8 0 1'),
            ('the click left', None, 'c', 'c 1 9 10|c end'),
            ('an empty queue', None, 'c', 'c end'),
        ]
        for what, events, key, answer in steps:
            if events:
                events()
            self.assertEqual(ask(key), answer, what)
        self.d.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': 'keyDown', 'key': 'Escape', 'code': 'Escape',
                                                          'windowsVirtualKeyCode': 27})
        self.wait('QM4.ended !== null')
        self.assertEqual(self.js('return QM4.ended'), 0)

    def test_draw_paints_with_the_mouse(self):
        # examples/draw.qm4: a left drag paints over the black sky, a right
        # drag erases the house, as x11_mouse_test.sh checks under Xvfb.
        self.open(self.export('draw.qm4', read(os.path.join(ROOT, 'examples', 'draw.qm4'))))
        self.wait('QM4.windowIds().length > 0')
        time.sleep(0.3)
        left, top, scale = self.js(
            'var c = document.querySelector("#windows canvas"), r = c.getBoundingClientRect();'
            'return [r.left, r.top, c.width / 320]')

        def at(x, y):
            return left + (x + 0.5) * scale, top + (y + 0.5) * scale

        def drag(button, bit, x0, y0, x1, y1):
            self.mouse('moved', *at(x0, y0))
            self.mouse('pressed', *at(x0, y0), button=button, buttons=bit)
            time.sleep(0.1)
            for k in range(1, 5):
                self.mouse('moved', *at(x0 + (x1 - x0) * k // 4, y0 + (y1 - y0) * k // 4), buttons=bit)
                time.sleep(0.05)
            time.sleep(0.2)
            self.mouse('released', *at(x1, y1), button=button, buttons=0)
            time.sleep(0.1)
        drag('left', 1, 100, 60, 140, 60)
        drag('right', 2, 50, 150, 90, 150)
        time.sleep(0.3)
        width, height, rgb = self.pixels(self.js('return QM4.windowIds()')[0])

        def pixel(x, y):
            k = (y * width + x) * 3
            return rgb[k:k + 3].hex().upper()
        self.assertEqual([pixel(120, 60), pixel(139, 61)], ['FFFFFF', 'FFFFFF'], 'a left drag paints')
        self.assertEqual(pixel(120, 70), '000000', 'beside the stroke')
        self.assertEqual([pixel(70, 150), pixel(70, 140)], ['000000', 'AA5533'], 'a right drag erases')

    # ---- music ----

    def test_note_events_equal_the_midi_recording(self):
        import mido
        program = ('play "t240 l8 c v100 d"; play1 "@19 e";\n'
                   'p = aOpenPlay16(10); APlay_mml(p, 2, "c16"); APlay_run(p);\n')
        page = self.export('tune.qm4', program)
        source = os.path.join(self.work, 'tune.qm4')
        midi = os.path.join(self.work, 'tune.mid')
        linux('', source, env={'QM4_MIDI_FILE': midi})
        recorded, times, now = [], [], 0.0
        for m in mido.MidiFile(midi):  # times in seconds, by the file's tempo
            now += m.time
            if not m.is_meta and m.type in ('note_on', 'note_off', 'program_change'):
                recorded.append(tuple(m.bytes()))
                times.append(now * 1000)
        self.assertTrue(recorded)
        self.open(page)
        self.wait('QM4.ended !== null', timeout=30)
        log = [e for e in self.js('return QM4.midiLog') if e[1] >= 0 and (e[1] & 0xf0) in (0x80, 0x90, 0xc0)]
        sent = [tuple(e[1:3]) if (e[1] & 0xf0) == 0xc0 else tuple(e[1:]) for e in log]
        self.assertEqual(sent, recorded)
        # Sent in real time: each message as far after the first as in the file.
        for (at, *_), want, message in zip(log, times, sent):
            self.assertAlmostEqual(at - log[0][0], want - times[0], delta=60, msg=str(message))

    def test_the_synthesiser_sounds_a4_at_440_hz(self):
        import numpy
        rate = 44100
        samples = self.js_async('QM4Synth.render([[0, 0x90, 69, 100], [0.9, 0x80, 69, 0]], 1.0, %d)'
                                '.then(s => done(Array.from(s.subarray(4410, 39690))))' % rate)
        spectrum = numpy.abs(numpy.fft.rfft(numpy.array(samples) * numpy.hanning(len(samples))))
        peak = numpy.argmax(spectrum) * rate / len(samples)
        self.assertAlmostEqual(peak, 440, delta=3)

    def js_async(self, script):
        self.open(PLAYGROUND)
        return self.d.execute_async_script('var done = arguments[arguments.length - 1]; ' + script)

    # ---- the playground ----

    def test_a_shared_link_reproduces_the_program(self):
        program = 'for (i = 0; i < 3; i++) { pr i * 7; } prlf\n'
        self.open(PLAYGROUND)
        self.at_prompt()
        self.js('document.getElementById("editor").value = arguments[0]', program)
        self.d.find_element(By.ID, 'share').click()
        link = self.d.current_url
        self.assertIn('#', link)
        self.d.get('about:blank')
        self.d.get(link)
        self.wait('typeof QM4 === "object" && QM4.started')
        self.at_prompt()
        self.assertEqual(self.js('return document.getElementById("editor").value'), program)
        self.assertEqual(self.stdout(), b'\nQM4>')  # shown, not run
        self.d.find_element(By.ID, 'run').click()
        self.wait('QM4.stdout.split("QM4>").length > 2')
        self.at_prompt()
        path = os.path.join(self.work, 'program.qm4')
        with open(path, 'w') as f:
            f.write(program)
        os.chdir(self.work)
        self.assertEqual(self.stdout(), linux('run program.qm4\n'))


def write_results(path, cases):
    """The outcome of each test as make test's summary reads it: a JUnit
    file of (name, status, output) with status "run", "fail" or "notrun"."""
    from xml.sax.saxutils import escape, quoteattr
    with open(path + '.tmp', 'w') as f:
        f.write('<testsuite name="browser">\n')
        for name, status, output in cases:
            f.write('<testcase name=%s status="%s"><system-out>%s</system-out></testcase>\n'
                    % (quoteattr(name), status, escape(output)))
        f.write('</testsuite>\n')
    os.replace(path + '.tmp', path)


if __name__ == '__main__':
    results = os.environ.get('QM4_WEB_RESULTS')
    results = os.path.abspath(results) if results else None  # the tests change folder
    reason = skip_reason()
    if reason:
        line = 'browser tests skipped: %s (%s)' % (reason, INSTALL)
        print(line)
        if results:
            write_results(results, [('browser tests', 'notrun', line)])
        sys.exit(77)
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2, exit=False)
    if results:
        outcome = program.result
        bad = {t.id(): text for t, text in outcome.failures + outcome.errors}
        skipped = {t.id(): 'skipped: ' + why for t, why in outcome.skipped}
        cases = []
        for test in unittest.defaultTestLoader.loadTestsFromTestCase(Browser):
            name = test.id().split('.', 1)[-1]
            if test.id() in bad:
                cases.append((name, 'fail', bad[test.id()]))
            elif test.id() in skipped:
                cases.append((name, 'notrun', skipped[test.id()]))
            else:
                cases.append((name, 'run', ''))
        write_results(results, cases)
    sys.exit(0 if program.result.wasSuccessful() else 1)
