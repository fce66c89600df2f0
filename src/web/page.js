// The page's side of Quenbrix in a browser: draws the screen the front end
// hands over (src/web/PageFrontEnd.cpp), turns key presses and the on-screen
// keys into key-script tokens, keeps the disk images in the in-memory file
// system and offers changed ones for download while the program waits for a
// key or has ended (then nothing is half written). Nothing leaves the
// browser.
//
// Each start of the PC is a new instance of the module (quenbrix.js,
// MODULARIZE), as fresh as a new process; the images, the demo disks and
// the printer file are carried from one instance to the next.
//
// Parameters: ?keys=SCRIPT runs a key script (the headless syntax; "+" is
// taken as it stands) at the first start and leaves the screen where it
// ends; ?image=URL (repeatable) attaches images fetched from URL;
// ?display=mono starts with the monochrome display.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const screenEl = $("screen"), statusEl = $("status"), listEl = $("image-list");

  // The query, read by hand: a key script's "+" must stay a "+".
  const query = [];
  for (const part of location.search.replace(/^\?/, "").split("&")) {
    if (!part) continue;
    const at = part.indexOf("=");
    const name = at < 0 ? part : part.slice(0, at);
    let value = at < 0 ? "" : part.slice(at + 1);
    try { value = decodeURIComponent(value); } catch (e) { /* left as it is */ }
    query.push([name, value]);
  }
  const param = (name) => { const p = query.find(([n]) => n === name); return p ? p[1] : null; };

  // Images fetched from ?image= start loading with the page.
  const fetched = query.filter(([n]) => n === "image").map(([, url]) =>
    fetch(url).then((r) => {
      if (!r.ok) throw new Error(url + ": " + r.status + " " + r.statusText);
      return r.arrayBuffer();
    }).then((data) => ({ name: decodeURIComponent(url.split(/[?#]/)[0].split("/").pop()) || "image.img", data })));

  const state = {
    glyphs: [],
    pc: null,          // the module instance of the run under way, or the last one
    files: new Map(),  // path -> {name, own, bytes, changed, readOnly}: the files carried between runs
    running: [],       // the image paths of the run (demo disks too)
    mono: param("display") === "mono",
    waiting: false,    // the program waits for a key: the images are whole
    scriptOver: false,
    ended: false,      // the run is over
    restart: false,    // start again when the run is over
    nextId: 1,
    last: null,        // the cells drawn last, to redraw only the rows that changed
    lastCursor: "",
    firstDraw: 0,
    firstWait: 0,
    startedAt: 0,
    mainStart: 0,
    endedAt: 0,
  };
  let wakeInput = null;

  // ---- The screen ------------------------------------------------------

  const rows = [];
  for (let r = 0; r < 25; r++) {
    const row = document.createElement("div");
    row.textContent = " ".repeat(80);
    screenEl.appendChild(row);
    rows.push(row);
  }

  const hex = (v) => (v < 16 ? "0" : "") + v.toString(16).toUpperCase();

  // The classes that show an attribute (see page.css).
  function look(attr, mono) {
    const blink = attr & 0x80 ? " k" : "";
    if (!mono) return "f" + (attr & 15) + " b" + ((attr >> 4) & 7) + blink;
    const fg = attr & 7, bg = (attr >> 4) & 7;
    if (fg === 0 && bg === 0) return "mx";
    if (fg === 0 && bg === 7) return "mr" + blink;
    return (attr & 8 ? "mi" : "mn") + (fg === 1 && bg === 0 ? " u" : "") + blink;
  }

  function drawRow(r, cells, mono, cursorColumn, cursorStyle) {
    const row = rows[r];
    const parts = [];
    let c = 0;
    while (c < 80) {
      const attr = cells[(r * 80 + c) * 2 + 1];
      let end = c + 1;
      if (c !== cursorColumn) {
        while (end < 80 && end !== cursorColumn && cells[(r * 80 + end) * 2 + 1] === attr) end++;
      }
      let text = "";
      for (let i = c; i < end; i++) text += state.glyphs[cells[(r * 80 + i) * 2]];
      const span = document.createElement("span");
      span.className = look(attr, mono) + (c === cursorColumn ? " cur" : "");
      span.dataset.a = hex(attr);
      if (c === cursorColumn) span.setAttribute("style", cursorStyle);
      span.textContent = text;
      parts.push(span);
      c = end;
    }
    row.replaceChildren(...parts);
  }

  function draw(pointer, mode, cursorRow, cursorColumn, shape, visible) {
    const cells = state.pc.HEAPU8.slice(pointer, pointer + 4000);
    const mono = mode === 7;
    // The cursor's scan lines: 8 a cell on the colour adapter, 14 on mono.
    const lines = mono ? 14 : 8;
    const start = Math.min((shape >> 8) & 31, lines - 1);
    const stop = Math.max(start, Math.min(shape & 31, lines - 1));
    const cursorStyle = "--cursor-top:" + (100 * start / lines).toFixed(2) + "%;--cursor-height:" +
      (100 * (stop - start + 1) / lines).toFixed(2) + "%";
    const cursor = visible ? cursorRow + "," + cursorColumn + "," + cursorStyle : "";
    const before = state.last;
    const changedMode = !before || before.mono !== mono;
    for (let r = 0; r < 25; r++) {
      let same = !changedMode && state.lastCursor === cursor;
      if (!changedMode && !same) {
        const was = state.lastCursor.split(",")[0];
        same = String(r) !== was && !(visible && r === cursorRow);
      }
      if (same) {
        for (let i = r * 160; i < r * 160 + 160; i++) {
          if (before.cells[i] !== cells[i]) { same = false; break; }
        }
      }
      if (!same) drawRow(r, cells, mono, visible && r === cursorRow ? cursorColumn : -1, cursorStyle);
    }
    state.last = { cells, mono };
    state.lastCursor = cursor;
    if (!state.firstDraw) state.firstDraw = performance.now();
  }

  // The screen as the page shows it: each row's text and attributes (two
  // hexadecimal digits a cell), read back from the cells drawn.
  function shownScreen() {
    const text = [], attrs = [];
    for (const row of rows) {
      let t = "", a = "";
      for (const span of row.children) {
        t += span.textContent;
        a += span.dataset.a.repeat([...span.textContent].length);
      }
      text.push(t);
      attrs.push(a);
    }
    return { text, attrs };
  }

  // The largest font (in quarter pixels) at which 80 x 25 cells fit the
  // space the page leaves: scaled from a trial size, then made smaller
  // while the rounding of line heights still lets it overflow.
  function fit() {
    const stage = $("stage");
    const width = stage.clientWidth, height = stage.clientHeight;
    if (!width || !height) return;
    screenEl.style.fontSize = "20px";
    let box = screenEl.getBoundingClientRect();
    let size = Math.floor(20 * Math.min(width / box.width, height / box.height) * 4) / 4;
    for (; size > 6; size -= 0.25) {
      screenEl.style.fontSize = size + "px";
      box = screenEl.getBoundingClientRect();
      if (box.width <= width && box.height <= height) break;
    }
  }
  new ResizeObserver(fit).observe($("stage"));

  let audio = null;
  function beep() {
    try {
      audio = audio || new AudioContext();
      const tone = audio.createOscillator(), gain = audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) { /* no sound here */ }
  }

  // ---- Keys --------------------------------------------------------------

  const NAMED = { Enter: "Enter", Escape: "Esc", Tab: "Tab", Backspace: "Backspace",
    ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", Home: "Home",
    End: "End", PageUp: "PgUp", PageDown: "PgDn", Insert: "Ins", Delete: "Del" };
  const CTRL_NAMED = ["Left", "Right", "Home", "End", "PgUp", "PgDn"];
  const ALT_PUNCTUATION = "-=[];'`\\,./*+";
  const CTRL_PUNCTUATION = { "@": "@", "2": "@", "[": "[", "\\": "\\", "]": "]", "^": "^",
    "6": "^", "_": "_", "-": "_" };

  // The key-script token for a key press, or null for one the PC has no key for.
  function tokenFor(key, code, shift, ctrl, alt) {
    if (/^F([1-9]|10)$/.test(key)) return (alt ? "Alt+" : ctrl ? "Ctrl+" : shift ? "Shift+" : "") + key;
    if (key === "F11") return shift ? "Swap:B" : "Swap:A";  // the next diskette, as in the terminal
    if (key === "F12") return "Ctrl+Esc";                   // the hot key, as in the terminal
    if (key === "Escape") return ctrl ? "Ctrl+Esc" : alt ? "Alt+Esc" : "Esc";
    if (key === "Pause" || key === "Cancel") return ctrl ? "Ctrl+Break" : null;
    if (key === "Tab") return alt ? "Alt+Tab" : shift ? "Shift+Tab" : "Tab";
    if (key in NAMED) {
      const name = NAMED[key];
      if (alt && (name === "Enter" || name === "Backspace")) return "Alt+" + name;
      if (ctrl && CTRL_NAMED.includes(name)) return "Ctrl+" + name;
      return name;
    }
    // Letters and digits with Ctrl or Alt by their place on the keyboard.
    let base = null;
    if (/^Key[A-Z]$/.test(code)) base = code.slice(3);
    else if (/^Digit[0-9]$/.test(code)) base = code.slice(5);
    if (alt && !ctrl) {
      if (base) return "Alt+" + base;
      if (key === " ") return "Alt+Space";
      if (key.length === 1 && ALT_PUNCTUATION.includes(key)) return "Alt+" + key;
      return null;
    }
    if (ctrl && !alt) {
      if (base && /[A-Z]/.test(base)) return "Ctrl+" + base;
      return key in CTRL_PUNCTUATION ? "Ctrl+" + CTRL_PUNCTUATION[key] : null;
    }
    if (key === " ") return "Space";
    if ([...key].length === 1) return '"' + (key === '"' ? '""' : key) + '"';
    return null;
  }

  const held = new Set();  // Shift, Ctrl, Alt held on the row of keys
  function releaseHeld() {
    held.clear();
    for (const b of document.querySelectorAll("#keys .mod")) b.setAttribute("aria-pressed", "false");
  }

  // Calls an exported function with a string (ccall would wait for the
  // program while it waits for a key).
  function withString(text, call) {
    const pointer = state.pc.allocateUTF8(text);
    try { return call(pointer); } finally { state.pc._free(pointer); }
  }

  function wake() {
    if (wakeInput) { const resolve = wakeInput; wakeInput = null; resolve(); }
  }

  // Hands tokens to the program; false when they are no key it knows.
  function type(tokens) {
    if (!state.pc || state.ended) return false;
    const typed = withString(tokens, (p) => state.pc._qb_type(p)) === 1;
    if (typed) wake();
    return typed;
  }

  window.addEventListener("keydown", (e) => {
    const target = e.target;
    if (target && (target.tagName === "SELECT" || (target.tagName === "INPUT" && target.type !== "checkbox"))) return;
    if (["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock"].includes(e.key)) return;
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    // Shift, Ctrl and Alt held on the row of keys count for a key of the
    // keyboard too (Ctrl+W and the like, which the browser keeps).
    const ctrl = (e.ctrlKey && !altGraph) || held.has("Ctrl");
    const alt = (e.altKey && !altGraph) || held.has("Alt");
    const shift = e.shiftKey || held.has("Shift");
    // Ctrl+C over selected text copies it.
    if (ctrl && e.code === "KeyC" && String(window.getSelection())) return;
    if (e.ctrlKey && e.code === "KeyV") return;  // pasted text is typed (below)
    const token = tokenFor(e.key, e.code || "", shift, ctrl, alt);
    if (token === null) return;
    e.preventDefault();
    releaseHeld();
    type(token);
  });

  window.addEventListener("paste", (e) => {
    if (e.target && e.target.tagName === "INPUT") return;
    const text = (e.clipboardData && e.clipboardData.getData("text")) || "";
    if (!text) return;
    e.preventDefault();
    const tokens = text.split(/\r?\n/).map((line) => line ? '"' + line.replace(/"/g, '""') + '"' : "")
      .join(" Enter ");
    type(tokens);
  });

  // The on-screen keys: Shift, Ctrl and Alt hold for the next key pressed,
  // there or on the keyboard.
  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("mousedown", (e) => e.preventDefault());  // the screen keeps the focus
    button.addEventListener("click", () => {
      if (button.dataset.mod) {
        const mod = button.dataset.mod;
        if (held.has(mod)) held.delete(mod); else held.add(mod);
        button.setAttribute("aria-pressed", held.has(mod));
        return;
      }
      let token = button.dataset.key;
      if (token === "Esc" || /^F\d+$/.test(token)) {
        const key = token === "Esc" ? "Escape" : token;
        token = tokenFor(key, "", held.has("Shift"), held.has("Ctrl"), held.has("Alt")) || token;
      }
      releaseHeld();
      type(token);
      screenEl.focus();
    });
  }

  // ---- Images ------------------------------------------------------------

  const PRINTER = "/printer/quenbrix-printer.txt";
  const baseName = (path) => path.split("/").pop();

  function attach(name, data) {
    const path = "/images/" + state.nextId++ + "/" + name;
    state.files.set(path, { name, own: true, bytes: new Uint8Array(data), changed: false, readOnly: false });
  }

  // Whether the PC has written the file since it came (a time of 0 marks it
  // as it came).
  function writtenByPc(path) {
    try { return state.pc.FS.stat(path).mtime.getTime() > 0; } catch (e) { return false; }
  }

  // The files of the run as they stand, for the next run and for downloads:
  // the file system's own bytes, handed on without a copy.
  function keepFiles() {
    const FS = state.pc.FS;
    for (const path of [...state.running, PRINTER]) {
      let node;
      try { node = FS.lookupPath(path).node; } catch (e) { continue; }
      const file = state.files.get(path) ||
        { name: baseName(path), own: false, changed: false, readOnly: false };
      file.changed = file.changed || writtenByPc(path);
      file.bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
      state.files.set(path, file);
    }
  }

  function fileBytes(path) {
    if (state.ended) return state.files.get(path).bytes;
    const node = state.pc.FS.lookupPath(path).node;
    return node.contents.subarray(0, node.usedBytes);
  }

  function download(path, name) {
    const blob = new Blob([fileBytes(path)], { type: "application/octet-stream" });
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function sizeText(size) {
    return size >= 1048576 ? (size / 1048576).toFixed(1) + " MB" : Math.ceil(size / 1024) + " KB";
  }

  // The list of the images the PC runs on, with what may be done to each.
  function showImages() {
    const whole = state.waiting || state.ended;
    const paths = [...state.running];
    let printed = 0;
    try { printed = state.ended ? state.files.get(PRINTER).bytes.length : state.pc.FS.stat(PRINTER).size; }
    catch (e) { /* nothing printed */ }
    if (printed) paths.push(PRINTER);
    const items = [];
    for (const path of paths) {
      const file = state.files.get(path) || { name: baseName(path), own: false, changed: false, readOnly: false };
      const printer = path === PRINTER;
      if (!state.ended && !printer) file.changed = file.changed || writtenByPc(path);
      const li = document.createElement("li");
      const label = document.createElement("span");
      let size = 0;
      try { size = state.ended ? file.bytes.length : state.pc.FS.stat(path).size; } catch (e) { /* gone */ }
      label.textContent = file.name + " (" + sizeText(size) + (file.own || printer ? ")" : ", demo disk)");
      li.appendChild(label);
      if (!printer) {
        const box = document.createElement("input");
        box.type = "checkbox";
        box.checked = file.readOnly;
        box.addEventListener("change", () => {
          file.readOnly = box.checked;
          state.files.set(path, file);
          restart();
        });
        const ro = document.createElement("label");
        ro.append(box, " read-only");
        li.appendChild(ro);
      }
      const save = document.createElement("button");
      save.type = "button";
      save.textContent = "Download";
      save.className = "download";
      save.dataset.path = path;
      save.disabled = !(whole && (printer || file.changed));
      save.title = !whole ? "Quenbrix is at work: the image is offered once it waits for a key" :
        save.disabled ? "Not changed" : "Save the image as it is now";
      save.addEventListener("click", () => download(path, file.name));
      li.appendChild(save);
      if (file.own) {
        const remove = document.createElement("button");
        remove.type = "button";
        remove.textContent = "Remove";
        remove.addEventListener("click", () => {
          state.files.delete(path);
          restart();
        });
        li.appendChild(remove);
      }
      items.push(li);
    }
    listEl.replaceChildren(...items);
  }

  async function addFiles(files) {
    for (const file of files) attach(file.name, await file.arrayBuffer());
    restart();
  }

  $("pick").addEventListener("change", (e) => {
    addFiles([...e.target.files]);
    e.target.value = "";
  });
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    if (e.dataTransfer && e.dataTransfer.files.length) addFiles([...e.dataTransfer.files]);
  });

  const displayEl = $("display");
  displayEl.value = state.mono ? "mono" : "colour";
  displayEl.addEventListener("change", () => {
    state.mono = displayEl.value === "mono";
    restart();
    screenEl.focus();
  });
  $("again").addEventListener("click", () => { restart(); screenEl.focus(); });

  function status(text) { statusEl.textContent = text; }

  // ---- Runs ------------------------------------------------------------------

  // The PC starts again with the page's images and display: at once when
  // the run is over, else once the program has ended the run at its next
  // wait for a key (its images are whole then).
  function restart() {
    if (!state.pc) return;  // the first run has not begun: it takes the settings as they are
    if (state.ended) { start(); return; }
    state.restart = true;
    state.pc._qb_end_run();
    wake();
  }

  // The module, compiled once for every run.
  const compiled = fetch("quenbrix.wasm").then((response) =>
    WebAssembly.compileStreaming(response.clone()).catch(() =>
      response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes))));

  // A key script for the next start: ?keys= for the first.
  let nextKeys = param("keys");

  async function start() {
    state.startedAt = performance.now();
    const keys = nextKeys;
    nextKeys = null;
    state.scriptOver = keys === null;
    state.restart = false;
    state.ended = false;
    state.waiting = false;
    $("again").hidden = true;
    const pc = await createQuenbrix({
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm(imports, receive) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)));
        return {};
      },
      qbDraw: draw,
      qbBeep: beep,
      qbWaiting(waiting) {
        if (waiting && !state.firstWait) state.firstWait = performance.now();
        if (state.waiting !== waiting || waiting) {
          state.waiting = waiting;
          showImages();
        }
      },
      qbScriptOver() { state.scriptOver = true; },
      qbInput() { return new Promise((resolve) => { wakeInput = resolve; }); },
      qbYield() { return new Promise((resolve) => setTimeout(resolve, 0)); },
      qbStatus(text) { status(text.trim()); },
      qbImages(paths) {
        state.running = paths.split("\n").filter((p) => p);
        // The demo disks as first made count as unchanged, like an image as it came.
        for (const path of state.running) {
          if (!state.files.has(path)) {
            pc.FS.utime(path, 0, 0);
            state.files.set(path, { name: baseName(path), own: false, changed: false, readOnly: false });
          }
        }
        showImages();
      },
      qbEnded(code) {
        state.endedAt = performance.now();
        keepFiles();
        state.ended = true;
        state.waiting = false;
        wakeInput = null;
        if (state.restart) { start(); return; }
        if (code >= 0) status("Quenbrix has ended" + (code ? " (exit code " + code + ")" : "") + ".");
        $("again").hidden = false;
        showImages();
      },
    });
    state.pc = pc;
    if (!state.glyphs.length) {
      for (let code = 0; code < 256; code++) state.glyphs.push(pc.UTF8ToString(pc._qb_glyph(code)));
    }
    const FS = pc.FS;
    FS.mkdirTree("/printer");
    pc._qb_clear_images();
    for (const [path, file] of state.files) {
      if (!file.bytes) continue;
      FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
      FS.writeFile(path, file.bytes, { canOwn: true });
      FS.utime(path, 0, 0);
      if (file.readOnly) FS.chmod(path, 0o444);
      if (file.own) withString(path, (p) => pc._qb_add_image(p));
    }
    pc._qb_set_mono(state.mono ? 1 : 0);
    if (keys !== null) {
      const error = pc.UTF8ToString(withString(keys, (p) => pc._qb_set_script(p)));
      if (error) { status("?keys=: " + error); state.scriptOver = true; }
    }
    fit();
    screenEl.focus();
    state.mainStart = performance.now();
    pc.callMain([]);
  }

  (async () => {
    try {
      for (const image of await Promise.all(fetched)) attach(image.name, image.data);
    } catch (e) {
      status(String(e.message || e));
    }
    await start();
  })();

  // What a test or a link may ask of the page.
  window.quenbrix = {
    screen: shownScreen,
    snapshots: () => (state.pc ? state.pc.UTF8ToString(state.pc._qb_snapshots()) : ""),
    get scriptOver() { return state.scriptOver; },
    get waiting() { return state.waiting; },
    get ended() { return state.ended; },
    get firstDraw() { return state.firstDraw; },
    get firstWait() { return state.firstWait; },
    // From the start of the PC (a new instance of the module) to the end
    // of the run, and from the call of main to the end (ms).
    get runTime() { return state.endedAt - state.startedAt; },
    get mainTime() { return state.endedAt - state.mainStart; },
    get endedAt() { return state.endedAt; },
    type,
    // The key-script token for a key press (key and code as a KeyboardEvent
    // names them), or null.
    keyToken: tokenFor,
    // Starts the PC again, running a key script first, as ?keys= does at load.
    restart(keys) {
      nextKeys = keys;
      restart();
    },
  };
})();
