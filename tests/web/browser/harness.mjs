// What the browser tests stand on: a picture file as the server's screen, the real headless
// server serving it (its injected input logged on standard output), Debian's chromium driven by
// puppeteer-core with a phone's screen and touch, and looks at the page's canvas.
//
// Environment: LUMIVO_SERVER_BINARY (the LumivoServer to run), LUMIVO_NODE_MODULES (where the
// vendored packages are installed), LUMIVO_SCREENSHOT_DIR (where screenshots go), CHROMIUM
// (the browser, default /usr/bin/chromium).

import { spawn } from 'node:child_process';
import { X509Certificate, createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import {
  copyFileSync, mkdtempSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync,
} from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { encodePng } from './png.mjs';

const modules = process.env.LUMIVO_NODE_MODULES;
if (!modules) throw new Error('LUMIVO_NODE_MODULES is not set');
const require = createRequire(join(modules, 'node_modules', 'index.js'));
const puppeteer = require('puppeteer-core');

export const PASSWORD = 'phone-secret';
// The longest any wait here takes on a loaded machine before it counts as a failure.
export const WAIT_MS = 60000;

export const PORTRAIT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
  hasTouch: true, isLandscape: false };
export const LANDSCAPE = { ...PORTRAIT, width: 844, height: 390, isLandscape: true };

// An RGB picture: width, height and 3 bytes per pixel, rows top first.
export class Rgb {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Uint8Array(width * height * 3);
  }

  at(x, y) {
    const i = (y * this.width + x) * 3;
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }

  set(x, y, rgb) {
    const i = (y * this.width + x) * 3;
    this.data.set(rgb, i);
  }

  // The part at (x, y) of size w x h.
  crop(x, y, w, h) {
    const out = new Rgb(w, h);
    for (let row = 0; row < h; ++row) {
      const from = ((y + row) * this.width + x) * 3;
      out.data.set(this.data.subarray(from, from + w * 3), row * w * 3);
    }
    return out;
  }

  clone() {
    const out = new Rgb(this.width, this.height);
    out.data.set(this.data);
    return out;
  }
}

// A screen whose every pixel tells where it is: 8 x 8 tiles of distinct colours (for the coarse
// look at a preview) with fine detail inside each that differs from pixel to pixel.
export function patternScreen(width, height) {
  const picture = new Rgb(width, height);
  let seed = 12345;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const tx = Math.floor((x * 8) / width);
      const ty = Math.floor((y * 8) / height);
      const noise = (seed >>> 16) & 15;
      picture.set(x, y, [tx * 30 + noise, ty * 30 + ((seed >>> 20) & 15), (tx + ty) * 14 + 8]);
    }
  }
  return picture;
}

// A port no listener holds, below the kernel's range for outgoing connections (32768 and up):
// a port the kernel picked and let go can be handed to another test's connect before the server
// listens on it (scripts/free-port does the same for the scripts).
function portIsFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freePort() {
  const start = Math.floor(Math.random() * 12000);
  for (let i = 0; i < 12000; i++) {
    const port = 20000 + ((start + i) % 12000);
    if (await portIsFree(port)) return port;
  }
  throw new Error('every port from 20000 to 31999 is taken');
}

function run(command, args, env, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(output)
      : reject(new Error(`${command} ${args.join(' ')} failed (${code}): ${output}`))));
    child.stdin.end(input);
  });
}

// Lines of a process's standard output, with waits for the ones to come.
class LineLog {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    let partial = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      partial += chunk;
      const parts = partial.split('\n');
      partial = parts.pop();
      for (const line of parts) {
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => !w());
      }
    });
  }

  // Waits until check(lines) returns something other than undefined, and returns that.
  until(check, what, ms = WAIT_MS) {
    return new Promise((resolve, reject) => {
      let result = check(this.lines);
      if (result !== undefined) {
        resolve(result);
        return;
      }
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`gave up waiting for ${what}; output:\n${this.lines.join('\n')}`));
      }, ms);
      const waiter = () => {
        result = check(this.lines);
        if (result === undefined) return false;
        clearTimeout(timer);
        resolve(result);
        return true;
      };
      this.waiters.push(waiter);
    });
  }

  // Lines from index from on.
  since(from) {
    return this.lines.slice(from);
  }
}

// The headless server in a home of its own, serving a picture file, with options as extra
// arguments of its own.
export class HeadlessServer {
  constructor(screen, options = []) {
    this.options = options;
    this.binary = process.env.LUMIVO_SERVER_BINARY;
    if (!this.binary) throw new Error('LUMIVO_SERVER_BINARY is not set');
    this.home = mkdtempSync(join(tmpdir(), 'lumivo-web-'));
    this.screenFile = join(this.home, 'screen.png');
    this.screen = screen;
    this.writeScreen(screen);
    this.env = { ...process.env, HOME: this.home, XDG_CONFIG_HOME: join(this.home, 'config') };
    delete this.env.DISPLAY;
    mkdirSync(this.env.XDG_CONFIG_HOME, { mode: 0o700 });
  }

  // Replaces the screen file in one step, so that the server never reads half a picture.
  writeScreen(screen) {
    this.screen = screen;
    const temp = `${this.screenFile}.new`;
    writeFileSync(temp, encodePng(screen));
    renameSync(temp, this.screenFile);
  }

  async start() {
    if (!this.port) {
      this.port = await freePort();
      await run(this.binary, ['--store-password'], this.env, `${PASSWORD}\n`);
    }
    const args = ['--headless', '--screen', this.screenFile, '--input', 'log', '--png', '--port',
      String(this.port), ...this.options];
    this.process = spawn(this.binary, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.log = new LineLog(this.process.stdout);
    this.errors = '';
    this.process.stderr.on('data', (d) => { this.errors += d; });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    await this.log.until((lines) => (lines.some((l) => l.includes('Listening')) ? true : undefined),
      'the server to listen');
    return this;
  }

  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }

  get httpsUrl() {
    return `https://127.0.0.1:${this.port}/`;
  }

  // The certificate the server made at its first start in its settings directory.
  certificate() {
    return new X509Certificate(readFileSync(join(this.env.XDG_CONFIG_HOME, 'lumivo',
      'svcert.pem')));
  }

  async stop() {
    if (!this.process) return;
    this.process.kill('SIGTERM');
    await this.exited;
    this.process = null;
  }

  async dispose() {
    await this.stop();
    rmSync(this.home, { recursive: true, force: true });
  }
}

// The browser's pin of a certificate: base64 of the SHA-256 of its public key's DER, so that
// chromium trusts this one certificate and no other that fails its checks.
export function publicKeyPin(certificate) {
  const der = certificate.publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}

// LumivoServer.exe under Wine (the WINEPREFIX and DISPLAY of scripts/wine-session), serving the
// X screen, its settings (the password stored by the Linux server's --store-password, a port of
// its own, the window hidden behind the tray) in its program directory.
export class WineServer {
  constructor(exe, linuxServer, source) {
    this.exe = exe;
    this.linuxServer = linuxServer;
    this.source = source;
    this.home = mkdtempSync(join(tmpdir(), 'lumivo-wine-web-'));
    this.program = join(this.home, 'program');
    mkdirSync(this.program);
  }

  async start() {
    if (!this.port) {
      this.port = await freePort();
      const env = { ...process.env, XDG_CONFIG_HOME: join(this.home, 'settings') };
      await run(this.linuxServer, ['--store-password'], env, `${PASSWORD}\n`);
      const config = readFileSync(join(this.home, 'settings', 'lumivo', 'svconfig.cfg'));
      config.writeInt32LE(this.port, 28); // the listener port
      config.writeInt32LE(1, 32); // start hidden behind the tray icon
      writeFileSync(join(this.program, 'svconfig.cfg'), config);
      copyFileSync(this.exe, join(this.program, 'LumivoServer.exe'));
    }
    this.process = spawn(join(this.source, 'scripts', 'wine-run'),
      [`Z:${join(this.program, 'LumivoServer.exe')}`], { stdio: 'ignore' });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    const end = Date.now() + WAIT_MS;
    while (!(await accepts(this.port))) {
      if (Date.now() > end) throw new Error('LumivoServer.exe does not listen');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return this;
  }

  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }

  async stop() {
    if (!this.process) return;
    this.process.kill('SIGTERM');
    await this.exited;
    this.process = null;
  }

  async dispose() {
    await this.stop();
    rmSync(this.home, { recursive: true, force: true });
  }
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

// The X screen's top-left width x height pixels as a PNG (xwd and scripts/xwd-to-png.py).
export async function xScreenPng(source, width, height) {
  const file = join(tmpdir(), `lumivo-xscreen-${process.pid}.png`);
  await run('bash', ['-c', `xwd -root -silent | python3 "$0" - "$1" "$2"`,
    join(source, 'scripts', 'xwd-to-png.py'), file, `${width}x${height}+0+0`], process.env, '');
  const png = readFileSync(file);
  rmSync(file, { force: true });
  return png;
}

// Waits until the canvas (of the PNG's size) differs from the PNG in no more than the share
// `allowed` of its pixels, counting a pixel as equal when no sample is more than 8 apart.
export async function waitForCanvasLike(page, png, allowed, what) {
  try {
    await page.waitForFunction(async (b64, share) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = document.querySelector('#screen');
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) return false;
      const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = scratch.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const want = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let differing = 0;
      for (let i = 0; i < want.length; i += 4) {
        if (Math.abs(want[i] - got[i]) > 8 || Math.abs(want[i + 1] - got[i + 1]) > 8 ||
            Math.abs(want[i + 2] - got[i + 2]) > 8) {
          ++differing;
        }
      }
      return differing <= (want.length / 4) * share;
    }, { timeout: WAIT_MS, polling: 250 }, png.toString('base64'), allowed);
  } catch (error) {
    throw new Error(`the canvas never showed ${what}: ${error.message}`);
  }
}

// Chromium, with extra arguments.
export async function launchBrowser(extraArgs = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Root in CI has no user namespaces for the sandbox; the page is our own.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding', ...extraArgs],
    protocolTimeout: WAIT_MS * 2,
  });
}

// A new page in a context of its own, set up as a phone.
export async function phonePage(browser, viewport = PORTRAIT) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport);
  page.setDefaultTimeout(WAIT_MS);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  if (process.env.DEBUG_PAGE) page.on('console', (m) => console.log('PAGE', m.text()));
  page.on('console', (m) => {
    if (m.type() === 'error') page.errors.push(m.text());
  });
  return page;
}

export async function login(page, url, password = PASSWORD) {
  await page.goto(url);
  const field = await page.waitForSelector('::-p-aria(Password)');
  await field.click({ clickCount: 3 });
  await field.type(password);
  // Connect is enabled once the page's modules have loaded.
  await page.waitForFunction(() => !document.querySelector('#connect').disabled);
  await (await page.waitForSelector('::-p-aria(Connect)')).tap();
}

// The picture's area in device pixels, as the page measures it.
export async function deviceArea(page) {
  return page.evaluate(() => {
    const stage = document.querySelector('#stage');
    return { width: Math.round(stage.clientWidth * devicePixelRatio),
      height: Math.round(stage.clientHeight * devicePixelRatio) };
  });
}

export async function statusText(page) {
  return page.$eval('#status', (e) => e.textContent);
}

// Waits until the login is done and the desktop shows.
export async function waitForDesk(page) {
  try {
    await page.waitForFunction(() => document.querySelector('#login').hidden, { timeout: WAIT_MS });
  } catch (error) {
    throw new Error(`no login; the page says "${await statusText(page)}": ${error.message}`);
  }
}

export async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.querySelector('#status').textContent === t &&
    !document.querySelector('#login').hidden, { timeout: WAIT_MS }, text);
}

// Waits until the canvas holds exactly the picture expected (canvas size included).
export async function waitForCanvas(page, expected, what) {
  await page.evaluate((w, h, b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    window.expectedPicture = { w, h, bytes };
  }, expected.width, expected.height, Buffer.from(expected.data).toString('base64'));
  try {
    await page.waitForFunction(() => {
      const canvas = document.querySelector('#screen');
      const e = window.expectedPicture;
      if (canvas.width !== e.w || canvas.height !== e.h) return false;
      const d = canvas.getContext('2d').getImageData(0, 0, e.w, e.h).data;
      for (let i = 0, j = 0; j < e.bytes.length; i += 4, j += 3) {
        if (d[i] !== e.bytes[j] || d[i + 1] !== e.bytes[j + 1] || d[i + 2] !== e.bytes[j + 2]) {
          return false;
        }
      }
      return true;
    }, { timeout: WAIT_MS, polling: 100 });
  } catch (error) {
    const size = await page.$eval('#screen', (c) => `${c.width} x ${c.height}`);
    throw new Error(`the canvas (${size}) never showed ${what} ` +
      `(${expected.width} x ${expected.height}): ${error.message}`);
  }
}

// The canvas's pixels as an Rgb picture.
export async function canvasPicture(page) {
  const { w, h, b64 } = await page.evaluate(() => {
    const canvas = document.querySelector('#screen');
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array((d.length / 4) * 3);
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
      rgb[j] = d[i];
      rgb[j + 1] = d[i + 1];
      rgb[j + 2] = d[i + 2];
    }
    let s = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      s += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    }
    return { w: canvas.width, h: canvas.height, b64: btoa(s) };
  });
  const picture = new Rgb(w, h);
  picture.data.set(Buffer.from(b64, 'base64'));
  return picture;
}

// A screenshot of the page at its device pixels; raw takes it straight from the protocol at CSS
// pixels instead, for fingers that are down: puppeteer's own capture sets the page's metrics
// again, which moves their points.
export async function screenshot(page, name, raw = false) {
  const dir = process.env.LUMIVO_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  if (!raw) {
    await page.screenshot({ path: join(dir, `${name}.png`) });
    return;
  }
  const session = await page.createCDPSession();
  try {
    const { data } = await session.send('Page.captureScreenshot', { format: 'png' });
    writeFileSync(join(dir, `${name}.png`), Buffer.from(data, 'base64'));
  } finally {
    await session.detach();
  }
}

// The centre of an element, in CSS pixels.
export async function centreOf(page, selector) {
  const box = await (await page.waitForSelector(selector)).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// The canvas's box, in CSS pixels.
export async function canvasBox(page) {
  return (await page.$('#screen')).boundingBox();
}

// Touch events at page points through the DevTools protocol, so that the fingers' ids and
// times are what the test says.
export class Fingers {
  constructor(page) {
    this.page = page;
    this.sessionPromise = page.createCDPSession();
  }

  async send(type, points) {
    const session = await this.sessionPromise;
    await session.send('Input.dispatchTouchEvent', {
      type,
      touchPoints: points.map(([x, y], id) => ({ x, y, id, radiusX: 1, radiusY: 1, force: 1 })),
    });
  }

  down(points) {
    return this.send('touchStart', points);
  }

  move(points) {
    return this.send('touchMove', points);
  }

  up() {
    return this.send('touchEnd', []);
  }

  // One finger from a to b in steps.
  async drag(a, b, steps = 8) {
    await this.down([a]);
    for (let i = 1; i <= steps; ++i) {
      await this.move([[a[0] + ((b[0] - a[0]) * i) / steps, a[1] + ((b[1] - a[1]) * i) / steps]]);
    }
    await this.up();
  }
}

// The server's injected input since line from, without the pointer moves.
export function inputEvents(lines) {
  return lines.filter((l) => /^(left|right) (down|up)$|^key \d+ (down|up)$|^move \d+ \d+$/.test(l));
}
