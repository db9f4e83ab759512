// The page around the program: the canvas it is shown on, keys and the mouse into its
// input ring, its folder kept in the browser's IndexedDB, and the file list beside the
// canvas (download a picture, bring a file in from the user's disk).
//
// The program runs on a worker (webhost.cpp); everything here runs on the page's own
// thread. The program calls vesperlynAttach with the addresses of its input ring and
// frame flag, vesperlynPresent with each frame.
(function () {
  'use strict';

  var HOME = '/vesperlyn';     // the program's folder, kept in IndexedDB
  var SLOTS = 256;             // InputRing::kSlots
  var SLOT_INTS = 8;

  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d');
  var statusLine = document.getElementById('status');
  var fileList = document.getElementById('files');
  var pending = [];            // input typed before the program attached
  var ring = null;             // { written, taken, slots } as indices into Int32Array
  var frameFlag = 0;
  var frameSize = [0, 0];

  function say(text) {
    var line = document.createElement('div');
    line.textContent = text;
    statusLine.appendChild(line);
  }

  function heap32() { return new Int32Array(Module.vesperlynMemory()); }

  // --- input ---------------------------------------------------------------------

  function send(slot) {
    if (!ring) {
      pending.push(slot);
      return;
    }
    var h = heap32();
    var written = Atomics.load(h, ring.written);
    var taken = Atomics.load(h, ring.taken);
    if (((written - taken) | 0) >= SLOTS) return;  // the program is far behind: drop it
    var base = ring.slots + (((written >>> 0) % SLOTS) * SLOT_INTS);
    for (var i = 0; i < SLOT_INTS; ++i) h[base + i] = slot[i] | 0;
    Atomics.store(h, ring.written, (written + 1) | 0);
    Atomics.notify(h, ring.written);
  }

  function sendKey(code, modifiers) { send([0, code, modifiers, 0, 0, 0, 0, 0]); }

  canvas.addEventListener('keydown', function (e) {
    var t = VesperlynKeys.translate(e);
    if (t === null) return;  // the browser's
    e.preventDefault();
    if (t.fullScreen) {
      toggleFullScreen();
      return;
    }
    for (var i = 0; i < t.codes.length; ++i) sendKey(t.codes[i], t.modifiers);
  });

  // A position over the canvas in CSS pixels, with the canvas's size in them.
  function sendMouse(action, e, button, notches) {
    var r = canvas.getBoundingClientRect();
    send([1, action, button, Math.floor(e.clientX - r.left), Math.floor(e.clientY - r.top),
      Math.round(r.width), Math.round(r.height), notches]);
  }
  canvas.addEventListener('mousemove', function (e) { sendMouse(0, e, 0, 0); });
  function buttonOf(e) { return e.button === 0 ? 1 : e.button === 2 ? 2 : 0; }
  canvas.addEventListener('mousedown', function (e) {
    canvas.focus();
    if (buttonOf(e)) sendMouse(1, e, buttonOf(e), 0);
    e.preventDefault();
  });
  window.addEventListener('mouseup', function (e) {
    if (buttonOf(e)) sendMouse(2, e, buttonOf(e), 0);
  });
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    // Away from the user is positive, one notch a wheel step.
    var notches = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (notches) sendMouse(3, e, 0, notches);
  }, { passive: false });

  // --- the screen ----------------------------------------------------------------

  // The largest 4:3 area that fits, as on a monitor of the time: a whole multiple of
  // 640 x 480 where there is room for one, so the pixels stay sharp.
  function layout() {
    var box = document.getElementById('stage');
    var w = box.clientWidth, h = box.clientHeight;
    var cw, ch;
    var scale = Math.floor(Math.min(w / 640, h / 480));
    if (scale >= 1) {
      cw = 640 * scale;
      ch = 480 * scale;
    } else if (w * 3 > h * 4) {
      ch = h;
      cw = Math.floor(h * 4 / 3);
    } else {
      cw = w;
      ch = Math.floor(w * 3 / 4);
    }
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('stage').requestFullscreen().catch(function () {});
    canvas.focus();
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);

  // --- the program's folder ------------------------------------------------------

  var syncing = false, syncAgain = false, syncTimer = null;

  function syncSoon() {
    if (syncTimer !== null) return;
    syncTimer = setTimeout(function () {
      syncTimer = null;
      sync();
    }, 100);
  }

  // The folder into IndexedDB; one at a time, and once more if a write came meanwhile.
  function sync() {
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error) say('Could not keep the files in the browser: ' + error);
      showFiles();
      if (syncAgain) {
        syncAgain = false;
        sync();
      }
    });
  }

  // Every file closed after a write, and every removal or rename, is kept.
  function watchWrites() {
    var close = FS.close, unlink = FS.unlink, rename = FS.rename;
    FS.close = function (stream) {
      var wrote = (stream.flags & 3) !== 0;  // O_WRONLY or O_RDWR
      var result = close.apply(this, arguments);
      if (wrote && stream.path && stream.path.indexOf(HOME + '/') === 0) syncSoon();
      return result;
    };
    FS.unlink = function () { var r = unlink.apply(this, arguments); syncSoon(); return r; };
    FS.rename = function () { var r = rename.apply(this, arguments); syncSoon(); return r; };
  }

  function copyTree(from, to) {
    FS.mkdirTree(to);
    FS.readdir(from).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var source = from + '/' + name, target = to + '/' + name;
      if (FS.isDir(FS.stat(source).mode)) copyTree(source, target);
      else FS.writeFile(target, FS.readFile(source));
    });
  }

  function filesUnder(dir, prefix, out) {
    FS.readdir(dir).sort().forEach(function (name) {
      if (name === '.' || name === '..') return;
      var path = dir + '/' + name;
      var stat = FS.stat(path);
      if (FS.isDir(stat.mode)) filesUnder(path, prefix + name + '/', out);
      else out.push({ path: path, name: prefix + name, size: stat.size });
    });
    return out;
  }

  function download(file) {
    var blob = new Blob([FS.readFile(file.path)], { type: 'application/octet-stream' });
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = file.name.split('/').pop();
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
  }

  function showFiles() {
    fileList.textContent = '';
    filesUnder(HOME, '', []).forEach(function (file) {
      var row = document.createElement('li');
      var button = document.createElement('button');
      button.textContent = file.name;
      button.title = 'Download ' + file.name + ' (' + file.size + ' bytes)';
      button.addEventListener('click', function () { download(file); });
      row.appendChild(button);
      fileList.appendChild(row);
    });
  }

  // A parameter file or picture from the user's disk, into the program's folder.
  document.getElementById('upload').addEventListener('change', function (e) {
    var files = Array.prototype.slice.call(e.target.files);
    files.forEach(function (file) {
      file.arrayBuffer().then(function (data) {
        var name = file.name.replace(/[\/\\]/g, '_');
        FS.writeFile(HOME + '/' + name, new Uint8Array(data));
        say('Brought in ' + name + '.');
        sync();
      });
    });
    e.target.value = '';
    canvas.focus();
  });

  // --- the program ---------------------------------------------------------------

  // page.html?threads=N: the program's --threads N (for comparing speeds).
  var threads = new URLSearchParams(location.search).get('threads');

  var Module = window.Module = {
    canvas: canvas,
    arguments: threads && /^[0-9]+$/.test(threads) ? ['--threads', threads] : [],
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    preRun: [function () {
      FS.mkdir(HOME);
      FS.mount(IDBFS, {}, HOME);
      addRunDependency('vesperlyn-folder');
      FS.syncfs(true, function (error) {
        if (error) say('The browser keeps no files for this page: ' + error);
        // A first visit (or a folder emptied): the examples to start from.
        if (FS.readdir(HOME).length <= 2) copyTree('/app/examples', HOME + '/examples');
        FS.chdir(HOME);
        watchWrites();
        sync();
        removeRunDependency('vesperlyn-folder');
      });
    }],
    vesperlynAttach: function (ringAddress, frameAddress) {
      // InputRing: written, taken, then the slots (int32 each).
      ring = { written: ringAddress >> 2, taken: (ringAddress >> 2) + 1, slots: (ringAddress >> 2) + 2 };
      frameFlag = frameAddress >> 2;
      var waiting = pending;
      pending = [];
      waiting.forEach(send);
    },
    vesperlynDetach: function () { ring = null; },
    vesperlynPresent: function (address, width, height) {
      var bytes = width * height * 4;
      var pixels = new Uint8ClampedArray(bytes);
      pixels.set(new Uint8Array(Module.vesperlynMemory(), address, bytes));
      Atomics.store(heap32(), frameFlag, 0);  // the program may make the next frame
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        frameSize = [width, height];
      }
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
    },
    vesperlynShowMouse: function (visible) { canvas.style.cursor = visible ? 'default' : 'none'; },
    onRuntimeInitialized: function () {
      sessionStorage.removeItem('vesperlyn-isolating');
      if (navigator.hardwareConcurrency <= 1) say('The program runs on one thread here.');
    },
    onExit: function () { say('The program has ended. Reload the page to start it again.'); },
    onAbort: function (what) { say('The program stopped: ' + what); }
  };

  layout();
  canvas.focus();
  window.vesperlynPage = { say: say, frameSize: function () { return frameSize; } };
})();
