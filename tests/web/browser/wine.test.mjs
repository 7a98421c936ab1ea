// The page in a phone's browser against LumivoServer.exe under Wine, serving the X screen of the
// Wine session: the first picture, a tap that moves the pointer there, the drop texts. Run as
// `node wine.test.mjs` (exits 77, skipped, without the programs it needs).
// Environment: LUMIVO_WINDOWS_SERVER (LumivoServer.exe), LUMIVO_LINUX_SERVER (the Linux
// LumivoServer, which stores the password), LUMIVO_SOURCE_DIR, and those of harness.mjs.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';

const exe = process.env.LUMIVO_WINDOWS_SERVER;
const linux = process.env.LUMIVO_LINUX_SERVER;
const source = process.env.LUMIVO_SOURCE_DIR;
if (!exe || !linux || !existsSync(exe) || !existsSync(linux) || !process.env.DISPLAY) {
  console.log('needs LumivoServer.exe, the Linux LumivoServer and the Wine session\'s display: ' +
    'skipped');
  process.exit(77);
}

const {
  Fingers, WineServer, canvasBox, launchBrowser, login, phonePage, screenshot, waitForCanvasLike,
  waitForDesk, waitForStatus, xScreenPng,
} = await import('./harness.mjs');

// The Wine session's screen (scripts/wine-session).
const SCREEN = { width: 1024, height: 768 };
let server;
let browser;
let window;

before(async () => {
  // Something to see on the screen besides Wine's tray window: a coloured terminal.
  window = spawn('xterm', ['-bg', '#22aa66', '-fg', 'white', '-geometry', '90x30+40+60',
    '-e', 'sleep', '600'], { stdio: 'ignore' });
  server = await new WineServer(exe, linux, source).start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.dispose();
  window?.kill();
});

function xtermShown() {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'xterm'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function pointer() {
  const out = execFileSync('xdotool', ['getmouselocation', '--shell'], { encoding: 'utf8' });
  const value = (name) => Number(out.match(new RegExp(`^${name}=(\\d+)`, 'm'))[1]);
  return [value('X'), value('Y')];
}

test('the Windows server\'s screen in the page, and a tap puts the pointer there', async () => {
  const page = await phonePage(browser);
  await login(page, server.url);
  await waitForDesk(page);
  const end = Date.now() + 30000;
  while (!xtermShown() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  // The whole screen fits the phone's width and height: the view is the screen, pixel for
  // pixel (a caret may blink between the two looks).
  await waitForCanvasLike(page, await xScreenPng(source, SCREEN.width, SCREEN.height), 0.001,
    'the X screen');
  await screenshot(page, 'wine-portrait-desktop');
  const box = await canvasBox(page);
  const fingers = new Fingers(page);
  await fingers.down([[box.x + 50, box.y + 100]]);
  await fingers.up();
  const until = Date.now() + 30000;
  while (pointer().join() !== '150,300' && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(pointer(), [150, 300]);
  await page.browserContext().close();
});

test('a wrong password and a stopped server are shown; Connect works again', async () => {
  const page = await phonePage(browser);
  await login(page, server.url, 'not it');
  await waitForStatus(page, 'Invalid password.');
  await login(page, server.url);
  await waitForDesk(page);
  await server.stop();
  await waitForStatus(page, 'Disconnected.');
  await screenshot(page, 'wine-portrait-disconnected');
  await server.start();
  await page.goto(server.url);
  await login(page, server.url);
  await waitForDesk(page);
  await page.browserContext().close();
});
