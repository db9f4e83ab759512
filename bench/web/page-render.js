// The page's render time on one thread and on all: Chromium (headless, puppeteer-core)
// loads the web build from tools/web/serve.js with ?threads=N, and a key script loads a
// parameter file in the 640x480 mode, which the program renders; the time is from the
// key that starts the render to the frame that shows the elapsed-time box (to within a
// frame, 16 ms). Each run is a fresh page, as a visitor's first render is.
//   NODE_PATH=build/tests/web/npm/node_modules [THREADS=1,0] \
//     node bench/web/page-render.js WEB_BUILD FRC [RUNS]
// THREADS lists the ?threads= values (0: the page's default, all cores), CHROMIUM_FLAGS
// adds switches to the browser's.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [webBuild, frcFile, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const CHROMIUM = process.env.VESPERLYN_CHROMIUM || '/usr/bin/chromium';
const serveJs = path.join(__dirname, '../../tools/web/serve.js');
const threadCounts = (process.env.THREADS || '1,0').split(',').map(Number);

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [serveJs, webBuild, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
      if (m) resolve({ server, url: m[0] });
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function once(browser, url, threads, frc) {
  const page = await browser.newPage();
  await page.goto(url + (threads ? `?threads=${threads}` : ''), { waitUntil: 'load' });
  await page.waitForFunction(() => typeof FS === 'object' && FS.analyzePath('/vesperlyn').exists &&
    document.getElementById('screen').width > 0, { timeout: 60000 });
  await page.evaluate((text) => FS.writeFile('/vesperlyn/BENCH.FRC', text), frc);
  await page.focus('#screen');
  // The Mode menu's 640x480 entry, then Load file (its entry 1, the one file there).
  const keys = ['ArrowRight', ...Array(6).fill('ArrowDown'), 'Enter', 'ArrowLeft', 'ArrowLeft',
    'ArrowLeft', 'Enter'];
  for (const k of keys) await page.keyboard.press(k);
  await new Promise((r) => setTimeout(r, 500));
  // The time of the key that starts the render, and of every frame the page puts up.
  await page.evaluate(() => {
    window.benchFrames = [];
    const present = Module.vesperlynPresent;
    Module.vesperlynPresent = function () {
      window.benchFrames.push(performance.now());
      return present.apply(this, arguments);
    };
    document.getElementById('screen').addEventListener('keydown', () => {
      window.benchStart = performance.now();
    }, { capture: true, once: true });
  });
  await page.keyboard.press('1');
  // The render ends with the elapsed-time box; the frame that shows it is the last one
  // for a while.
  const seconds = await page.evaluate(() => new Promise((resolve) => {
    const check = () => {
      const f = window.benchFrames;
      const last = f.length ? f[f.length - 1] : 0;
      if (f.length && performance.now() - last > 1000) resolve((last - window.benchStart) / 1000);
      else setTimeout(check, 50);
    };
    check();
  }));
  await page.close();
  return seconds;
}

async function main() {
  const frc = fs.readFileSync(frcFile, 'latin1');
  const { server, url } = await startServer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesperlyn-bench-'));
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (process.env.CHROMIUM_FLAGS) args.push(...process.env.CHROMIUM_FLAGS.split(' '));
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir: profile });
  try {
    for (const threads of threadCounts) {
      const s = [];
      for (let i = 0; i < runs; ++i) s.push(await once(browser, url, threads, frc));
      console.log(`threads=${threads || 'all'} median ${median(s).toFixed(3)} s  runs ${s.map((x) => x.toFixed(3)).join(' ')}`);
    }
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
main().catch((e) => { console.error(e); process.exit(1); });
