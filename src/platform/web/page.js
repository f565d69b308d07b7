// The page's side of QM4 in the browser: the console panel and the prompt,
// the canvases of the program's windows with their keys and pointer, Stop,
// the playground's editor, Run and Share, and the calls that the web
// backend (src/platform/web/*.cpp) makes through the global QM4.
"use strict";

var QM4 = (function () {
  // An exported page holds its program here ({name, base64}); the playground
  // holds the examples for its editor ([{name, text}]).
  var PROGRAM = /*QM4-PROGRAM*/null/*QM4-PROGRAM-END*/;
  var EXAMPLES = /*QM4-EXAMPLES*/[]/*QM4-EXAMPLES-END*/;
  // The file the playground's Run writes and runs.
  var PLAYGROUND_FILE = "program.qm4";
  // The console panel keeps this many characters; the text for the tests
  // (QM4.stdout) keeps everything up to the second limit, then its last half.
  var CONSOLE_CHARS = 200000;
  var KEPT_CHARS = 1 << 25;

  var q = {
    stdout: "",        // every byte of standard output, one character per byte
    stderr: "",
    midiLog: [],       // [milliseconds, status, data1, data2] of every message sent
    ended: null,       // the exit status once the interpreter has ended
    isWaiting: false,  // the interpreter waits for input
    started: false     // the interpreter is ready
  };
  var $ = function (id) { return document.getElementById(id); };
  var input = [];      // bytes typed, not yet read
  var typed = [], typedAt = 0;  // the prompt's history
  var windows = {};    // id -> {canvas, off, scale, width, height, frame}
  var snapshots = 0;
  var decoders = { out: new TextDecoder("utf-8"), err: new TextDecoder("utf-8") };
  var pending = { out: [], err: [] };
  var flushQueued = false;

  // ---- The console panel -------------------------------------------------

  function appendConsole(text, cls) {
    var panel = $("console");
    var atEnd = panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 4;
    var last = panel.lastChild;
    if (last && last.nodeType === 1 && last.className === cls) last.textContent += text;
    else {
      var span = document.createElement("span");
      span.className = cls;
      span.textContent = text;
      panel.appendChild(span);
    }
    while (panel.textContent.length > CONSOLE_CHARS && panel.firstChild) panel.removeChild(panel.firstChild);
    if (atEnd) panel.scrollTop = panel.scrollHeight;
  }

  function flushStreams() {
    flushQueued = false;
    ["out", "err"].forEach(function (k) {
      if (!pending[k].length) return;
      var text = decoders[k].decode(new Uint8Array(pending[k]), { stream: true });
      pending[k] = [];
      appendConsole(text, k === "err" ? "err" : "out");
    });
  }

  function put(kind, byte) {
    if (byte === null || byte === undefined) return;
    byte &= 255;
    if (kind === "out") q.stdout += String.fromCharCode(byte);
    else q.stderr += String.fromCharCode(byte);
    if (q.stdout.length > KEPT_CHARS) q.stdout = q.stdout.slice(KEPT_CHARS / 2);
    if (q.stderr.length > KEPT_CHARS) q.stderr = q.stderr.slice(KEPT_CHARS / 2);
    pending[kind].push(byte);
    if (!flushQueued) { flushQueued = true; setTimeout(flushStreams, 0); }
  }

  function status(text) { $("status").textContent = text; }
  function state(text) { $("state").textContent = text; }

  // ---- Input: the prompt's lines, read as standard input -----------------

  function type(line) {
    var bytes = new TextEncoder().encode(line + "\n");
    for (var i = 0; i < bytes.length; i++) input.push(bytes[i]);
  }

  q.takeLine = function (buffer, size) {
    var end = input.indexOf(10);
    if (end < 0) return -1;
    var n = Math.min(end + 1, size - 1);
    for (var i = 0; i < n; i++) HEAPU8[buffer + i] = input[i];
    HEAPU8[buffer + n] = 0;
    input.splice(0, n);
    return n;
  };
  q.takeByte = function () { return input.length ? input.shift() : -1; };
  q.waiting = function (w) {
    q.isWaiting = !!w;
    q.waitingFor = w;
    if (w) q.waitingSince = performance.now();
    state(w ? "waiting for input" : "running");
  };

  function onPromptKey(e) {
    var box = $("prompt");
    if (e.key === "Enter") {
      var line = box.value;
      box.value = "";
      if (line && typed[typed.length - 1] !== line) typed.push(line);
      typedAt = typed.length;
      flushStreams();
      appendConsole(line + "\n", "echo");
      type(line);
    } else if (e.key === "ArrowUp" && typedAt > 0) {
      box.value = typed[--typedAt];
      e.preventDefault();
    } else if (e.key === "ArrowDown" && typedAt < typed.length) {
      typedAt++;
      box.value = typedAt < typed.length ? typed[typedAt] : "";
      e.preventDefault();
    } else if (e.key === "c" && e.ctrlKey && !box.selectionEnd) {
      stop();
      e.preventDefault();
    }
  }

  // ---- Stop: Ctrl+C -------------------------------------------------------

  function stop() {
    if (!q.started || q.ended !== null) return;
    q.stoppedAt = performance.now();
    if (!Module._qm4_web_interrupt()) state("stopped");
  }

  // The turns of a running program: a message, which the browser delivers
  // after its own work (events, painting) without the 4 ms of a timer.
  var turnChannel = new MessageChannel();
  var turnWaiting = [];
  turnChannel.port1.onmessage = function () { var w = turnWaiting.shift(); if (w) w(); };
  q.turn = function (wakeUp) { turnWaiting.push(wakeUp); turnChannel.port2.postMessage(0); };

  // ---- Windows: canvases -----------------------------------------------------

  // The largest integer scale at which the window fits the page's width and
  // most of the screen's height.
  function fitScale(width, height) {
    var room = Math.max(100, Math.min(document.body.clientWidth - 16, 1600));
    var tall = Math.max(100, window.innerHeight * 0.5);
    return Math.max(1, Math.min(8, Math.floor(room / width), Math.floor(tall / height)));
  }

  var KEYS = { Backspace: 1, Tab: 2, Enter: 3, Escape: 4, PageUp: 5, PageDown: 6, End: 7, Home: 8,
               ArrowLeft: 9, ArrowRight: 10, ArrowUp: 11, ArrowDown: 12, Insert: 13, Delete: 14 };

  function downloadSnapshot(w) {
    w.off.toBlob(function (blob) {
      var a = document.createElement("a");
      a.href = URL.createObjectURL(blob);
      a.download = "qm4-" + String(++snapshots).padStart(4, "0") + ".png";
      a.click();
      setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
    }, "image/png");
  }

  function canvasKey(id, e) {
    var w = windows[id];
    if (e.ctrlKey && (e.key === "c" || e.key === "C")) { stop(); e.preventDefault(); return; }
    if (e.key === "F12") { downloadSnapshot(w); e.preventDefault(); return; }
    if (e.key === "F9") { status("Recording (F9) is not available in the browser."); e.preventDefault(); return; }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var key = KEYS[e.key], ch = 0;
    if (key === undefined) {
      if ([...e.key].length !== 1) return;
      key = 0;
      ch = e.key.codePointAt(0);
    }
    e.preventDefault();
    if (q.ended === null) Module._qm4_web_key(id, key, ch);
  }

  // Pointer positions in the window's own pixels; -1, -1 outside.
  function pointerAt(w, e) {
    var r = w.canvas.getBoundingClientRect();
    var x = Math.floor((e.clientX - r.left) / w.scale), y = Math.floor((e.clientY - r.top) / w.scale);
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) return [-1, -1];
    return [x, y];
  }
  // Ours: 1 left, 2 middle, 4 right; the browser's: 1 left, 2 right, 4 middle.
  function buttonsOf(e) { return (e.buttons & 1) | ((e.buttons & 4) ? 2 : 0) | ((e.buttons & 2) ? 4 : 0); }

  // The canvas's pointer as an X11 window hears it: a press captures the
  // pointer, so a drag that leaves the canvas keeps its buttons (the
  // position -1, -1) and its release is heard wherever it happens. A button
  // pressed while another is held comes as a pointermove whose `button`
  // says which changed.
  var KINDS = [1, 2, 3];             // the browser's button 0, 1, 2: left, middle, right
  var BUTTON_BITS = [1, 4, 2];       // the browser's `buttons` bit of each
  function listenPointer(id, w) {
    var c = w.canvas;
    var moved = function (e) {
      if (q.ended !== null) return;
      var p = pointerAt(w, e);
      Module._qm4_web_pointer(id, p[0], p[1], buttonsOf(e));
      if (e.button >= 0 && e.button <= 2 && (e.buttons & BUTTON_BITS[e.button]) &&
          (e.type === "pointerdown" || e.type === "pointermove"))
        Module._qm4_web_click(id, KINDS[e.button], p[0], p[1]);
    };
    c.addEventListener("pointermove", moved);
    c.addEventListener("pointerup", moved);
    c.addEventListener("pointercancel", function () {
      if (q.ended === null) Module._qm4_web_pointer(id, -1, -1, 0);
    });
    c.addEventListener("pointerleave", function (e) {
      if (q.ended === null) Module._qm4_web_pointer(id, -1, -1, buttonsOf(e));
    });
    c.addEventListener("pointerdown", function (e) {
      c.focus();
      e.preventDefault();  // no text selection, no drag of the canvas's image
      try { c.setPointerCapture(e.pointerId); } catch (err) { /* a pointer no longer down */ }
      moved(e);
    });
    c.addEventListener("wheel", function (e) {
      var p = pointerAt(w, e);
      e.preventDefault();
      if (q.ended === null && p[0] >= 0 && e.deltaY) Module._qm4_web_click(id, e.deltaY < 0 ? 4 : 5, p[0], p[1]);
    }, { passive: false });
    c.addEventListener("contextmenu", function (e) { e.preventDefault(); });
  }

  q.openWindow = function (id, title, width, height) {
    var scale = fitScale(width, height);
    var frame = document.createElement("div");
    frame.className = "window";
    var bar = document.createElement("div");
    bar.className = "bar";
    var name = document.createElement("span");
    name.textContent = title;
    var close = document.createElement("button");
    close.textContent = "\u00d7";
    close.title = "Close the window";
    close.onclick = function () { q.closeWindow(id); };
    bar.appendChild(name);
    bar.appendChild(close);
    var canvas = document.createElement("canvas");
    canvas.width = width * scale;
    canvas.height = height * scale;
    canvas.tabIndex = 0;
    canvas.dataset.window = id;
    var off = document.createElement("canvas");
    off.width = width;
    off.height = height;
    frame.appendChild(bar);
    frame.appendChild(canvas);
    $("windows").appendChild(frame);
    var w = windows[id] = { canvas: canvas, off: off, scale: scale, width: width, height: height,
                            frame: frame, name: name, image: off.getContext("2d").createImageData(width, height) };
    canvas.addEventListener("keydown", function (e) { canvasKey(id, e); });
    listenPointer(id, w);
    canvas.focus();
  };

  q.present = function (id, pixels, width, height) {
    var w = windows[id];
    if (!w) return 0;
    var from = HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height);
    var to = new Uint32Array(w.image.data.buffer);
    // 0xRRGGBB into the canvas's bytes R, G, B, A (a little-endian word).
    for (var i = 0; i < from.length; i++) {
      var p = from[i];
      to[i] = 0xff000000 | ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
    }
    w.off.getContext("2d").putImageData(w.image, 0, 0);
    if (!w.first) w.first = new Uint8ClampedArray(w.image.data);
    var g = w.canvas.getContext("2d");
    g.imageSmoothingEnabled = false;
    g.drawImage(w.off, 0, 0, w.canvas.width, w.canvas.height);
    return 1;
  };

  q.closeWindow = function (id) {
    var w = windows[id];
    if (!w) return;
    delete windows[id];
    w.frame.remove();
    setTimeout(function () { if (q.ended === null) Module._qm4_web_closed(id); }, 0);
  };

  q.setTitle = function (id, title) { if (windows[id]) windows[id].name.textContent = title; };

  // The picture of a window as the program drew it, the last one shown or
  // (with `first`) the first: base64 of its RGB bytes.
  q.pixels = function (id, first) {
    var w = windows[id];
    if (!w || !w.first) return null;
    var d = first ? w.first : w.off.getContext("2d").getImageData(0, 0, w.width, w.height).data, s = "";
    for (var i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { width: w.width, height: w.height, rgb: btoa(s) };
  };
  q.windowIds = function () { return Object.keys(windows).map(Number); };

  // ---- Music ------------------------------------------------------------------

  var audio = null, synth = null;
  function startAudio() {
    if (!audio) {
      try {
        audio = new AudioContext();
        synth = new QM4Synth(audio, audio.destination);
      } catch (e) { status("This browser has no Web Audio: the music is silent."); return; }
    }
    if (audio.state !== "running") audio.resume();
    if (audio.state === "running" || audio.state === "suspended") status("Sound is on.");
  }
  q.midi = function (s, a, b) {
    q.midiLog.push([performance.now(), s, a, b]);
    if (audio && audio.state === "running") synth.message(s, a, b, audio.currentTime);
    else if (!audio) status("This program plays music: click the page or press a key for sound.");
  };
  q.midiReset = function () {
    q.midiLog.push([performance.now(), -1, 0, 0]);
    if (synth) synth.reset(audio.currentTime);
  };

  // ---- The playground ------------------------------------------------------------

  function utf8ToBase64Url(text) {
    var bytes = new TextEncoder().encode(text), s = "";
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }
  function base64ToBytes(text) {
    var s = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    var bytes = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  function run() {
    FS.writeFile(PLAYGROUND_FILE, new TextEncoder().encode($("editor").value));
    // A program that runs, or waits for its input byte by byte, is stopped first.
    if (q.waitingFor !== 1) stop();
    flushStreams();
    appendConsole("run " + PLAYGROUND_FILE + "\n", "echo");
    type("run " + PLAYGROUND_FILE);
  }

  function share() {
    history.replaceState(null, "", "#" + utf8ToBase64Url($("editor").value));
    status("The page's address now holds the program: copy it to share it.");
  }

  function setUpPlayground() {
    var list = $("examples");
    var none = document.createElement("option");
    none.textContent = "examples\u2026";
    none.value = "";
    list.appendChild(none);
    EXAMPLES.forEach(function (ex, k) {
      var o = document.createElement("option");
      o.value = String(k);
      o.textContent = ex.name;
      list.appendChild(o);
    });
    list.onchange = function () { if (list.value !== "") $("editor").value = EXAMPLES[+list.value].text; };
    $("run").onclick = run;
    $("share").onclick = share;
    if (location.hash.length > 1) {
      try {
        $("editor").value = new TextDecoder().decode(base64ToBytes(location.hash.slice(1)));
        status("The program of the link is in the editor: Run runs it.");
      } catch (e) { status("The link holds no program."); }
    } else if (EXAMPLES.length) {
      $("editor").value = EXAMPLES[0].text;
    }
  }

  // ---- Start ---------------------------------------------------------------------

  window.Module = {
    preRun: [function () {
      FS.init(function () { return null; }, function (b) { put("out", b); }, function (b) { put("err", b); });
      if (PROGRAM) FS.writeFile(PROGRAM.name, base64ToBytes(PROGRAM.base64));
    }],
    onRuntimeInitialized: function () {
      q.started = true;
      state("running");
      q.startedAt = performance.now();
      Module.callMain(PROGRAM ? [PROGRAM.name] : []);
    },
    onExit: function (code) {
      flushStreams();
      q.ended = code;
      q.runMs = performance.now() - q.startedAt;  // for make bench
      state(PROGRAM ? "ended" : "the shell has ended: reload the page to start again");
    },
    print: function (text) { appendConsole(text + "\n", "out"); },
    printErr: function (text) { appendConsole(text + "\n", "err"); }
  };

  document.addEventListener("DOMContentLoaded", function () {
    if (PROGRAM) {
      document.body.classList.add("exported");
      document.title = PROGRAM.name + " \u2013 QM4";
    } else setUpPlayground();
    $("stop").onclick = stop;
    $("prompt").addEventListener("keydown", onPromptKey);
    // Browsers start sound only after a gesture on the page.
    document.addEventListener("pointerdown", startAudio, true);
    document.addEventListener("keydown", startAudio, true);
    if (!PROGRAM) $("prompt").focus();
  });
  return q;
})();
