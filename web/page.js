// SPDX-License-Identifier: GPL-2.0-or-later
// KIVO's web page: loads the game (kivo.js, kivo.wasm) and its data set
// (kivo.data), starts it with the arguments of the address, shows its
// window on the canvas, gives it the page's keys and touch buttons, keeps
// its settings in the browser's storage, and says what goes wrong.
//
// index.html?args=ARGS passes ARGS, split at spaces, as the command line;
// with &hold=1 the page loads and waits for window.kivo.start(); &env=NAME=VALUE
// (split at spaces too) sets the program's environment. window.kivo:
//   writeFile(path, data)  data a string or a Uint8Array; makes the folders
//   readFile(path)         a Uint8Array
//   start()                starts the program (once)
//   exited                 a Promise of its exit status
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const words = (name) => (params.get(name) || '').split(' ').filter((a) => a.length > 0);
  const args = kivoOnline.withRoom(words('args'));
  // &env=NAME=VALUE...: the program's environment, as natively.
  const environment = words('env').filter((w) => w.indexOf('=') > 0)
    .map((w) => [w.slice(0, w.indexOf('=')), w.slice(w.indexOf('=') + 1)]);
  const hold = params.get('hold') === '1';
  const headless = args.includes('--headless');

  // The kept settings: the game's own file, in the browser's storage between visits.
  const configHome = '/browser-storage';
  const settingsFile = configHome + '/kivo/kivo.cfg';
  const storageKey = 'kivo.cfg';
  // The worm colours, for the touch buttons of the worm that steers with them.
  const wormColours = ['rgb(195,16,28)', 'rgb(16,44,215)', 'rgb(69,178,89)', 'rgb(255,219,36)',
    'rgb(195,85,247)', 'rgb(28,231,243)'];
  const touchCodes = [202, 206];
  // While a gamepad is plugged in the game looks at it at least this often.
  const padLookMs = 8;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const canvas = $('canvas');  // SDL's window: it looks for #canvas
  const overlay = $('overlay');

  let module = null;
  let started = false;
  let ended = false;
  const pendingWrites = [];
  let resolveExited, rejectExited;
  const exited = new Promise((resolve, reject) => { resolveExited = resolve; rejectExited = reject; });
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });

  // --- What the page says -------------------------------------------------

  function say(text, action) {
    const p = document.createElement('p');
    p.textContent = text;
    if (action) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = action.label;
      b.addEventListener('click', () => { action.run(); p.remove(); });
      p.append(document.createElement('br'), b);
    }
    $('messages').append(p);
  }

  function showOverlay(text, kind) {
    $('overlay-text').textContent = text;
    overlay.className = 'shown' + (kind === 'fault' ? ' fault' : '');
  }

  function hideOverlay() {
    overlay.className = '';
  }

  function fault(text) {
    ended = true;
    showOverlay(text, 'fault');
    say(text);
    console.error('kivo: ' + text);
  }

  // --- The kept settings ----------------------------------------------------

  let storage = null;
  let keptText = null;

  function openStorage() {
    try {
      storage = window.localStorage;
      keptText = storage.getItem(storageKey);
    } catch (e) {
      storage = null;
      say('This browser keeps no storage for this page (' + e.name +
        '): the settings are kept only until the page is closed.');
    }
  }

  function forgetKeptSettings() {
    if (storage) storage.removeItem(storageKey);
    keptText = null;
    try { module.FS.unlink(settingsFile); } catch (e) { /* not there */ }
  }

  // The game writes its file when a match starts and when it ends; the page
  // takes it into the storage then, and on the way out of the page.
  let seenSettingsTime = 0;

  function keepSettings() {
    if (!module) return;
    let stat;
    try { stat = module.FS.stat(settingsFile); } catch (e) { return; }
    const time = stat.mtime.getTime();
    if (time === seenSettingsTime) return;
    seenSettingsTime = time;
    const text = module.FS.readFile(settingsFile, { encoding: 'utf8' });
    colourTouchButtons(text);
    if (!storage || text === keptText) return;
    try {
      storage.setItem(storageKey, text);
      keptText = text;
    } catch (e) {
      say('The settings could not be kept in this browser (' + e.name + ').');
      storage = null;
    }
  }

  function restoreSettings() {
    if (keptText === null) return;
    module.FS.mkdirTree(configHome + '/kivo');
    module.FS.writeFile(settingsFile, keptText);
    seenSettingsTime = module.FS.stat(settingsFile).mtime.getTime();
    colourTouchButtons(keptText);
  }

  // --- The data set -----------------------------------------------------------

  const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // kivo.data (web/pack_data.py): the files, each checked; throws what is wrong.
  function unpackData(buffer) {
    const bytes = new Uint8Array(buffer);
    let end = -1;
    for (let i = 0; i + 1 < Math.min(bytes.length, 65536); i++) {
      if (bytes[i] === 10 && bytes[i + 1] === 10) { end = i; break; }
    }
    const head = end < 0 ? [] : new TextDecoder().decode(bytes.subarray(0, end)).split('\n');
    if (head[0] !== 'kivo-data 1') throw new Error('it is not a KIVO data file');
    const files = [];
    let at = end + 2;
    for (const line of head.slice(1)) {
      const [name, size, crc] = line.split(' ');
      const length = Number(size);
      if (!name || !Number.isInteger(length) || at + length > bytes.length) {
        throw new Error('it is cut short at ' + (name || 'its head'));
      }
      const body = bytes.subarray(at, at + length);
      if (crc32(body) !== parseInt(crc, 16)) throw new Error(name + ' in it is not as it was made');
      files.push({ name, body });
      at += length;
    }
    if (at !== bytes.length) throw new Error('it is longer than its head says');
    return files;
  }

  async function fetchData() {
    let response;
    try {
      response = await fetch('kivo.data');
    } catch (e) {
      throw new Error('The game\'s data file kivo.data cannot be fetched (' + e.message + ').');
    }
    if (!response.ok) {
      throw new Error('The game\'s data file kivo.data is missing (' + response.status + ' ' +
        response.statusText + ').');
    }
    try {
      return unpackData(await response.arrayBuffer());
    } catch (e) {
      throw new Error('The game\'s data file kivo.data is damaged: ' + e.message + '.');
    }
  }

  // --- The canvas -------------------------------------------------------------

  let context = null;
  let image = null;
  let scaling = { scale: 0, integer: false };
  let presents = 0;

  function layOut() {
    const box = stage.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    let w, h;
    if (scaling.scale > 0 && !document.fullscreenElement) {
      w = 640 * scaling.scale / ratio;
      h = 480 * scaling.scale / ratio;
    } else if (scaling.integer) {
      const n = Math.max(1, Math.floor(Math.min(box.width * ratio / 640, box.height * ratio / 480)));
      w = 640 * n / ratio;
      h = 480 * n / ratio;
    } else {
      const s = Math.min(box.width / 640, box.height / 480);
      w = Math.floor(640 * s);
      h = Math.floor(480 * s);
    }
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
  }

  // A picture of the game: the rectangles (x, y, w, h in `rects`) of the
  // window's pixels that changed, read where they lie in the game's memory.
  function present(buffer, pixels, width, height, rects) {
    if (!image || image.data.buffer !== buffer || image.kivoAt !== pixels) {
      image = new ImageData(new Uint8ClampedArray(buffer, pixels, width * height * 4), width, height);
      image.kivoAt = pixels;
    }
    for (let i = 0; i < rects.length; i += 4) context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    presents++;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    const asked = stage.requestFullscreen ? stage.requestFullscreen({ navigationUI: 'hide' }) : null;
    if (!asked) {
      say('This browser offers no fullscreen to the page.');
      return;
    }
    asked.catch((e) => say('The browser did not let the page go fullscreen (' + e.message + ').'));
  }

  // --- The sleep --------------------------------------------------------------

  // The game sleeps between its frames; it wakes on time, or at once when an
  // input event comes. Each sleep is set from a message task of its own, so
  // that the browser never stretches a short timer as it does in long
  // chains of timers.
  let sleeper = null;
  let sleepTimer = 0;
  let afterMessage = null;
  let pads = 0;
  let sleeps = 0;
  let awake = 0;  // when the game last woke
  let busy = 0;   // milliseconds the game ran between its sleeps
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const run = afterMessage;
    afterMessage = null;
    if (run) run();
  };

  function later(run) {
    afterMessage = run;
    channel.port2.postMessage(0);
  }

  function wake() {
    if (!sleeper) return;
    clearTimeout(sleepTimer);
    const wakeUp = sleeper;
    sleeper = null;
    awake = performance.now();
    wakeUp();
  }

  function sleep(ms, wakeUp) {
    sleeps++;
    if (awake) busy += performance.now() - awake;
    sleeper = wakeUp;
    let whole = Math.floor(ms);
    if (pads > 0) whole = Math.min(whole, padLookMs);
    later(() => {
      if (!sleeper) return;
      if (whole < 1) wake();
      else sleepTimer = setTimeout(wake, whole);
    });
  }

  // An input event ends the sleep, once SDL's own listeners have taken it.
  function inputCame() {
    if (sleeper) later(wake);
  }

  // --- The page's buttons -----------------------------------------------------

  function holdButton(button, press, release) {
    const held = new Set();
    const up = (e) => {
      if (!held.delete(e.pointerId) || held.size > 0) return;
      button.classList.remove('down');
      release();
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      button.setPointerCapture(e.pointerId);
      held.add(e.pointerId);
      if (held.size > 1) return;
      button.classList.add('down');
      press();
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  function pageKey(scancode, down) {
    if (!started || ended) return;
    module._kivo_page_key(scancode, down ? 1 : 0);
    inputCame();
  }

  function pageTouch(button, down) {
    if (!started || ended) return;
    module._kivo_page_touch(button, down ? 1 : 0);
    inputCame();
  }

  function setUpButtons() {
    for (const b of document.querySelectorAll('#keyrow button')) {
      const scancode = Number(b.dataset.key);
      holdButton(b, () => pageKey(scancode, true), () => pageKey(scancode, false));
    }
    holdButton($('touch-left'), () => pageTouch(0, true), () => pageTouch(0, false));
    holdButton($('touch-right'), () => pageTouch(1, true), () => pageTouch(1, false));
    const keys = $('keys');
    keys.addEventListener('pointerdown', (e) => e.preventDefault());
    keys.addEventListener('click', () => {
      const row = $('keyrow');
      row.hidden = !row.hidden;
      keys.setAttribute('aria-pressed', String(!row.hidden));
    });
    const full = $('fullscreen');
    full.addEventListener('pointerdown', (e) => e.preventDefault());
    full.addEventListener('click', toggleFullscreen);
    $('again').addEventListener('click', () => location.reload());
    const touchScreen = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
    $('touch').hidden = !touchScreen;
    window.addEventListener('touchstart', () => { $('touch').hidden = false; }, { once: true, passive: true });
  }

  // The worm whose keys are the touch buttons gives them its colour.
  function colourTouchButtons(settings) {
    let colour = '';
    for (const line of settings.split('\n')) {
      const m = /^\s*worm\s+([1-6])\s+\S+\s+(\d+)\s+(\d+)/.exec(line);
      if (m && touchCodes.includes(Number(m[2])) && touchCodes.includes(Number(m[3]))) {
        colour = wormColours[Number(m[1]) - 1];
      }
    }
    for (const b of document.querySelectorAll('.touch')) b.style.setProperty('--worm', colour || '');
  }

  // --- The sound ----------------------------------------------------------------

  // A tap on the audio graph after SDL's output: the loudest sample of the
  // last few hundredths of a second that reached the browser's output.
  let analyser = null;
  let tapData = null;
  let soundBusy = 0;  // milliseconds in SDL's audio callbacks

  function tapSound() {
    const sdl = module.SDL2;
    if (!sdl || !sdl.audio || !sdl.audio.scriptProcessorNode) return;
    const node = sdl.audio.scriptProcessorNode;
    analyser = sdl.audioContext.createAnalyser();
    analyser.fftSize = 2048;
    tapData = new Float32Array(analyser.fftSize);
    node.connect(analyser);
    const mix = node.onaudioprocess;
    node.onaudioprocess = (e) => {
      const from = performance.now();
      mix(e);
      soundBusy += performance.now() - from;
    };
  }

  function soundLevel() {
    if (!analyser) return 0;
    analyser.getFloatTimeDomainData(tapData);
    let peak = 0;
    for (const v of tapData) peak = Math.max(peak, Math.abs(v));
    return peak;
  }

  // --- The program ----------------------------------------------------------------

  function writeNow(path, data) {
    const slash = path.lastIndexOf('/');
    if (slash > 0) module.FS.mkdirTree(path.slice(0, slash));
    module.FS.writeFile(path, data);
  }

  // The page's file system starts empty: the folders that the command line
  // names for the program's output are made for it, as a shell would have.
  function makeOutputFolders() {
    args.forEach((arg, i) => {
      const value = args[i + 1];
      if (!value || value.startsWith('--')) return;
      if (arg === '--shots') module.FS.mkdirTree(value);
      else if (['--audio-out', '--record', '--config'].includes(arg) && value.lastIndexOf('/') > 0) {
        module.FS.mkdirTree(value.slice(0, value.lastIndexOf('/')));
      }
    });
  }

  // SDL plays through the context it finds in Module.SDL2. The browser's
  // usual one (latencyHint 'interactive') may hold some 45 ms of sound
  // between SDL's callback and the output, the least latency a third of that.
  function giveAudioContext() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (headless || !Context) return;
    let context;
    try {
      context = new Context({ latencyHint: 0 });
    } catch (e) {
      return;  // SDL makes its own
    }
    module.SDL2 = { audioContext: context };
    // Started without a gesture (a held page), it waits for the first one.
    if (context.state !== 'suspended') return;
    const resume = () => context.resume();
    for (const type of ['keydown', 'pointerdown']) window.addEventListener(type, resume, { once: true, capture: true });
  }

  function run() {
    if (started || ended) return;
    started = true;
    hideOverlay();
    makeOutputFolders();
    giveAudioContext();
    module.runMain(args);
    if (!ended) tapSound();
  }

  function programEnded(status) {
    if (ended) return;
    ended = true;
    keepSettings();
    resolveExited(status);
    if (headless) return;
    showOverlay(status === 0 ? 'The game has ended.' : 'The game has ended (status ' + status + ').');
    $('again').hidden = false;
  }

  function programFault(what) {
    if (ended) return;
    keepSettings();
    fault('The game stopped on a fault: ' + what);
    rejectExited(new Error(String(what)));
  }

  function start() {
    return ready.then(() => { run(); });
  }

  function waitForGesture() {
    showOverlay('Click or press a key to play');
    const go = (e) => {
      if (e.type === 'keydown' && (e.ctrlKey || e.altKey || e.metaKey)) return;
      e.preventDefault();
      window.removeEventListener('keydown', go, true);
      overlay.removeEventListener('pointerdown', go);
      start();
    };
    window.addEventListener('keydown', go, true);
    overlay.addEventListener('pointerdown', go);
  }

  async function load() {
    if (typeof WebAssembly !== 'object' || typeof createKivo !== 'function') {
      fault(typeof WebAssembly !== 'object'
        ? 'This browser cannot run WebAssembly, which the game needs.'
        : 'The game\'s program kivo.js did not load.');
      return;
    }
    openStorage();
    const data = fetchData();
    data.catch(() => {});
    const made = createKivo({
      canvas,
      page: { open: pageOpen, present, toggleFullscreen, sleep },
      print: (line) => console.log(line),
      printErr: (line) => {
        console.error(line);
        if (kivoOnline.heard(line)) return;
        if (/^kivo: the settings in .* are not used/.test(line)) {
          say(line.replace(/^kivo: /, ''), { label: 'Forget the kept settings', run: forgetKeptSettings });
        } else {
          say(line.replace(/^kivo: /, ''));
        }
      },
      // The environment is read as the runtime starts, before main().
      preRun: [(m) => {
        m.ENV.XDG_CONFIG_HOME = configHome;
        for (const [name, value] of environment) m.ENV[name] = value;
      }],
      onExit: programEnded,
      onAbort: programFault,
    });
    try {
      module = await made;
    } catch (e) {
      fault('The game could not start in this browser: ' + (e.message || e));
      return;
    }
    let files;
    try {
      files = await data;
    } catch (e) {
      fault(e.message);
      return;
    }
    module.FS.mkdirTree('/data');
    for (const f of files) module.FS.writeFile('/data/' + f.name, f.body);
    restoreSettings();
    for (const [path, content] of pendingWrites.splice(0)) writeNow(path, content);
    resolveReady();
    if (hold) hideOverlay();
    else if (headless) start();
    else waitForGesture();
  }

  function pageOpen(scale, integer, fullscreen) {
    scaling = { scale, integer };
    context = canvas.getContext('2d', { alpha: false });
    layOut();
    if (fullscreen) toggleFullscreen();
  }

  window.kivo = {
    writeFile(path, data) {
      if (module && pendingWrites.length === 0) writeNow(path, data);
      else pendingWrites.push([path, data]);
    },
    readFile(path) {
      if (!module) throw new Error('the game has not loaded yet');
      return module.FS.readFile(path);
    },
    start,
    exited,
    // For the tests and the benchmarks: once loaded, the sound that reached
    // the output, the count of pictures drawn on the canvas and of the
    // game's sleeps, and the milliseconds spent in the game between its
    // sleeps and in its sound.
    ready,
    soundLevel,
    presents: () => presents,
    sleeps: () => sleeps,
    busy: () => [busy, soundBusy],
  };

  window.addEventListener('error', (e) => {
    if (!ended && e.error && e.error.name !== 'ExitStatus') programFault(e.message);
  });
  window.addEventListener('unhandledrejection', (e) => {
    if (!ended && e.reason && e.reason.name !== 'ExitStatus') programFault(e.reason.message || String(e.reason));
  });
  for (const type of ['keydown', 'keyup', 'blur', 'gamepadconnected']) window.addEventListener(type, inputCame);
  window.addEventListener('gamepadconnected', () => { pads++; });
  window.addEventListener('gamepaddisconnected', () => { pads = Math.max(0, pads - 1); });
  window.addEventListener('resize', layOut);
  document.addEventListener('fullscreenchange', layOut);
  window.addEventListener('pagehide', keepSettings);
  document.addEventListener('visibilitychange', () => { if (document.hidden) keepSettings(); });
  setInterval(keepSettings, 1000);
  setUpButtons();
  kivoOnline.setUp(headless);
  layOut();
  load();
})();
