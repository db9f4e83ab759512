// The page in a real browser: Chromium (headless, driven by puppeteer-core) loads the web
// build from tools/web/serve.js, types keys on the canvas (the menus, a render, a zoom, a
// save), and each screen and window title must be what the native program shows for the
// same keys run headless. Then the page is loaded again: the saved picture must be in its
// file list, kept by the browser.
//   node page_test.js NATIVE_EXE WEB_BUILD SERVE_JS WORK_DIR
'use strict';
const assert = require('assert');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { decodePng } = require('./png.js');

const [nativeExe, webBuild, serveJs, workDir] = process.argv.slice(2);
const CHROMIUM = process.env.VESPERLYN_CHROMIUM || '/usr/bin/chromium';
const WAIT_MS = 90000;  // longest a screen may take to come (a loaded machine), not a speed check

// The steps: keys as the browser names them (or a click on a text cell), and the screen
// reached after them. With a mouse, as in a page, the program starts with a menu open.
const up = Array(10).fill('ArrowUp');
const steps = [
  { shot: 'start', keys: [] },
  { shot: 'bar', keys: ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft'] },
  { shot: 'prompt', keys: [{ click: [51, 1] }] },
  // A key typed while the program renders interrupts it, as on the desktop: the test waits
  // for each render's end. The box that tells the time it took shows the page's real
  // time (the native run's clock is a virtual one): its rows are left out.
  { shot: 'rendered', keys: ['1'], skipRows: [60, 140] },
  { shot: 'picture', keys: [' '] },
  { shot: 'zoom', keys: ['Enter', '1', ...up, 'Enter'], skipRows: [60, 140] },
  // The note names the folder, which is the native run's own: compared below it.
  { shot: 'saved', keys: [' ', '2', 'W', 'E', 'B', 'P', 'I', 'C', 'Enter'], fromRow: 25 },
];

const scriptToken = (k) => k.click ? `{click ${k.click[0]} ${k.click[1]}}` :
  ({ Enter: '{Enter}', ' ': '{Space}', ArrowLeft: '{Left}', ArrowUp: '{Up}' })[k] || k;

let passed = 0, failed = 0;
function check(what, fn) {
  try {
    fn();
    ++passed;
    console.log(`ok: ${what}`);
  } catch (e) {
    ++failed;
    console.log(`FAILED: ${what}\n  ${e.message.split('\n').join('\n  ')}`);
  }
}

// The native program's screens for the same keys.
function nativeShots() {
  const dir = path.join(workDir, 'native');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const script = steps.map((s) => s.keys.map(scriptToken).join('') + `{shot ${s.shot}}`).join('');
  const run = spawnSync(nativeExe, ['--headless', '--mouse', '--keys', script, '--shots', 'shots'],
    { cwd: dir, encoding: 'utf8' });
  assert.strictEqual(run.status, 4, `the native run ended with ${run.status}: ${run.stderr}`);
  const shots = {};
  for (const s of steps) {
    shots[s.shot] = {
      name: s.shot,
      image: decodePng(fs.readFileSync(path.join(dir, 'shots', `${s.shot}.png`))),
      title: fs.existsSync(path.join(dir, 'shots', `${s.shot}.title`)) ?
        fs.readFileSync(path.join(dir, 'shots', `${s.shot}.title`), 'utf8').replace(/\n$/, '') :
        null,
    };
  }
  return shots;
}

function startServer(plain) {
  return new Promise((resolve, reject) => {
    const env = Object.assign({}, process.env);
    if (plain) env.VESPERLYN_SERVE_PLAIN = '1';
    const server = spawn(process.execPath, [serveJs, webBuild, '0'], { stdio: ['ignore', 'pipe', 'inherit'], env });
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
      if (m) resolve({ server, url: m[0] });
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

async function canvasNow(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < d.length; i += 0x8000) text += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(text), title: document.title };
  });
}

// A click in the middle of text cell (x, y) of the 80-column screen shown.
async function clickCell(page, x, y) {
  const box = await (await page.$('#screen')).boundingBox();
  const rows = await page.evaluate(() => document.getElementById('screen').height / 8);
  await page.mouse.click(box.x + (x - 0.5) * box.width / 80, box.y + (y - 0.5) * box.height / rows);
}

function differences(actual, expected, fromRow, skipRows) {
  if (actual.width !== expected.width || actual.height !== expected.height)
    return `size ${actual.width}x${actual.height}, expected ${expected.width}x${expected.height}`;
  const a = Buffer.from(actual.data, 'base64');
  let count = 0;
  const [skipFrom, skipTo] = skipRows || [0, 0];
  const row = expected.width * 4;
  for (let i = fromRow * row; i < a.length; ++i) {
    const y = Math.floor(i / row);
    if ((y < skipFrom || y >= skipTo) && a[i] !== expected.rgba[i]) ++count;
  }
  return count === 0 ? null : `${count} bytes of the picture differ`;
}

// Waits until the canvas shows the expected screen; the last difference when it never does.
async function waitForScreen(page, expected, fromRow, skipRows) {
  const until = Date.now() + WAIT_MS;
  let last = 'nothing shown';
  while (Date.now() < until) {
    const now = await canvasNow(page);
    last = differences(now, expected.image, fromRow, skipRows);
    if (last === null) return now;
    await new Promise((r) => setTimeout(r, 100));
  }
  // What the page showed, beside the native shots, for a look.
  const png = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
  const file = path.join(workDir, 'native', 'shots', `page-${expected.name}.png`);
  fs.writeFileSync(file, Buffer.from(png.split(',')[1], 'base64'));
  throw new Error(`${last} (the page's screen: ${file})`);
}

async function main() {
  const shots = nativeShots();
  const { server, url } = await startServer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesperlyn-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-dev-shm-usage',
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
    userDataDir: profile, defaultViewport: { width: 1280, height: 800 } });
  try {
    const page = await browser.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    page.on('pageerror', (e) => logs.push(String(e)));
    await page.goto(url, { waitUntil: 'load' });
    const isolated = await page.evaluate(() => self.crossOriginIsolated);
    check('the page is cross-origin isolated', () => assert.strictEqual(isolated, true));
    await page.focus('#screen');
    for (const step of steps) {
      for (const key of step.keys) {
        if (key.click) await clickCell(page, key.click[0], key.click[1]);
        else await page.keyboard.press(key === ' ' ? 'Space' : key);
      }
      let shown = null;
      try {
        shown = await waitForScreen(page, shots[step.shot], step.fromRow || 0, step.skipRows);
      } catch (e) {
        check(`the screen after the keys to "${step.shot}" is the native one`, () => { throw e; });
        continue;
      }
      check(`the screen after the keys to "${step.shot}" is the native one`, () => {});
      if (shots[step.shot].title !== null) {
        check(`the title at "${step.shot}" is the native window's`,
          () => assert.strictEqual(shown.title, shots[step.shot].title));
      }
    }
    // The saved files are kept by the browser: after a reload they are listed.
    await new Promise((r) => setTimeout(r, 500));  // the folder is written to IndexedDB
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.querySelectorAll('#files button').length > 0,
      { timeout: WAIT_MS });
    const names = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#files button'), (b) => b.textContent));
    for (const name of ['WEBPIC.FRC', 'WEBPIC.XPT', 'WEBPIC.png']) {
      check(`${name} is in the file list after a reload`, () => assert.ok(names.includes(name), names.join(', ')));
    }
    check('the examples are in the file list', () =>
      assert.ok(names.some((n) => n.startsWith('examples/')), names.join(', ')));
    // A file from the user's disk joins the folder (and the list).
    const upload = path.join(workDir, 'MINE.FRC');
    fs.copyFileSync(path.join(__dirname, '../../examples/julia.FRC'), upload);
    await (await page.$('#upload')).uploadFile(upload);
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#files button'))
      .some((b) => b.textContent === 'MINE.FRC'), { timeout: WAIT_MS }).then(
      () => check('a file opened from the disk is in the folder', () => {}),
      (e) => check('a file opened from the disk is in the folder', () => { throw e; }));
    const copied = await page.evaluate(() => Array.from(FS.readFile('/vesperlyn/MINE.FRC')));
    check('with its bytes', () =>
      assert.deepStrictEqual(Buffer.from(copied), fs.readFileSync(upload)));
    await waitForScreen(page, shots.start, 0).then(
      () => check('the program starts again after the reload', () => {}),
      (e) => check('the program starts again after the reload', () => { throw e; }));
    if (failed) console.log('The page said:\n  ' + logs.join('\n  '));

    // A host that sends neither header: the page isolates itself through its service
    // worker, loads once more, and the program runs.
    const plain = await startServer(true);
    try {
      const second = await browser.newPage();
      await second.goto(plain.url, { waitUntil: 'load' });
      await second.waitForFunction(() => self.crossOriginIsolated, { timeout: WAIT_MS }).then(
        () => check('served without the headers, the page isolates itself', () => {}),
        (e) => check('served without the headers, the page isolates itself', () => { throw e; }));
      await waitForScreen(second, shots.start, 0).then(
        () => check('and the program runs there', () => {}),
        (e) => check('and the program runs there', () => { throw e; }));
    } finally {
      plain.server.kill();
    }

    // Opened from the disk no service worker can help: the page says so, once, naming
    // the headers.
    const disk = await browser.newPage();
    await disk.goto('file://' + path.resolve(webBuild, 'index.html'), { waitUntil: 'load' });
    await new Promise((r) => setTimeout(r, 1000));  // a late second message would show by now
    const said = await disk.evaluate(() =>
      Array.from(document.querySelectorAll('#status div'), (d) => d.textContent));
    check('opened from the disk, the page says once why it cannot run', () => {
      assert.strictEqual(said.length, 1, said.join(' | '));
      assert.match(said[0], /opened from the disk/);
      assert.match(said[0], /Cross-Origin-Opener-Policy: same-origin.*Cross-Origin-Embedder-Policy: require-corp/);
    });
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
