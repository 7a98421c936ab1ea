// Measures, against the real headless server (a measurement run by hand, not a test):
//   1. Connect to the complete first picture of a 390 x 844 phone at 3x on loopback;
//   2. how long a changed 32 x 32 square of the screen takes to reach the page's canvas, and
//      to reach the native headless client's view, both counted from the server's report that
//      it loaded the changed screen file.
// Usage: LUMIVO_SERVER_BINARY=... LUMIVO_CLIENT_BINARY=... LUMIVO_NODE_MODULES=...
//        node measure.mjs [ROUNDS]

import { spawn } from 'node:child_process';
import { mkdirSync, statSync, watch } from 'node:fs';
import { join } from 'node:path';
import {
  HeadlessServer, PASSWORD, launchBrowser, login, patternScreen, phonePage, waitForCanvas,
} from './harness.mjs';

const rounds = Number(process.argv[2] ?? 10);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function square(screen, x, y, rgb) {
  const out = screen.clone();
  for (let j = y; j < y + 32; ++j) for (let i = x; i < x + 32; ++i) out.set(i, j, rgb);
  return out;
}

// Writes a changed screen and resolves with the time the server reported loading it.
async function change(server, picture) {
  const from = server.log.lines.length;
  server.writeScreen(picture);
  // The check runs as the line arrives.
  return server.log.until((lines) => (lines.slice(from).some((l) => l.startsWith('Screen file '))
    ? Date.now() : undefined), 'the reload');
}

async function main() {
  const server = new HeadlessServer(patternScreen(1920, 2800));
  await server.start();
  try {
    await measure(server);
  } finally {
    await server.dispose();
  }
}

async function measure(server) {

  const browser = await launchBrowser();
  const page = await phonePage(browser);
  // The times of Connect and of every picture update, noted in the page: looking at the canvas
  // while it fills would hold up the page that fills it.
  await page.evaluateOnNewDocument(() => {
    window.puts = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function putAndNote(...args) {
      window.puts.push(performance.now());
      return put.apply(this, args);
    };
    document.addEventListener('click', (e) => {
      if (e.target.id === 'connect') window.connectAt = performance.now();
    }, true);
  });
  const firsts = [];
  for (let i = 0; i < 3; ++i) {
    await page.goto(server.url);
    await login(page, server.url);
    const area = await page.evaluate(() => [document.querySelector('#stage').clientWidth * 3,
      document.querySelector('#stage').clientHeight * 3]);
    // Quiet until the picture is complete: no update for a second.
    await page.waitForFunction(() => window.puts.length > 0 &&
      performance.now() - window.puts.at(-1) > 1000, { polling: 200 });
    await waitForCanvas(page, server.screen.crop(0, 0, area[0], area[1]), 'the first picture');
    firsts.push(await page.evaluate(() => window.puts.at(-1) - window.connectAt));
    if (i < 2) await page.$eval('#disconnect', (b) => b.click());
  }
  console.log(`Connect to first picture (1170 x 2376 view): ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);

  // The page: a loop in the page notes when the square's pixel changes colour.
  const pageTimes = [];
  for (let i = 0; i < rounds; ++i) {
    const colour = [(i * 50) % 256, 255 - ((i * 30) % 256), 128];
    await page.evaluate((c) => {
      window.seenAt = 0;
      const context = document.querySelector('#screen').getContext('2d');
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const d = context.getImageData(80, 80, 1, 1).data;
        if (d[0] === c[0] && d[1] === c[1] && d[2] === c[2]) {
          window.seenAt = performance.timeOrigin + performance.now();
          return;
        }
        channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
    }, colour);
    const loaded = await change(server, square(server.screen, 64, 64, colour));
    await page.waitForFunction(() => window.seenAt > 0);
    pageTimes.push((await page.evaluate(() => window.seenAt)) - loaded);
  }
  console.log(`page: reload to canvas ${pageTimes.map((t) => t.toFixed(1)).join(', ')} ms, ` +
    `median ${median(pageTimes).toFixed(1)}`);
  await browser.close();

  // The native client: its view snapshot is written on every repaint.
  const client = process.env.LUMIVO_CLIENT_BINARY;
  if (client) {
    const env = { ...server.env, XDG_CONFIG_HOME: join(server.home, 'client') };
    mkdirSync(env.XDG_CONFIG_HOME, { mode: 0o700 });
    await new Promise((resolve) => {
      const c = spawn(client, ['--store-settings'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      c.on('exit', resolve);
      c.stdin.end(`127.0.0.1\n${server.port}\n${PASSWORD}\n`);
    });
    const snapshot = join(server.home, 'view.png');
    const native = spawn(client, ['--headless', '--snapshot', snapshot],
      { env, stdio: ['pipe', 'ignore', 'ignore'] });
    while (true) {
      try {
        if (statSync(snapshot).size > 0) break;
      } catch { /* not yet */ }
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 2000));
    const nativeTimes = [];
    for (let i = 0; i < rounds; ++i) {
      let written = 0;
      const watcher = watch(server.home, (event, name) => {
        if (name === 'view.png' && written === 0) written = Date.now();
      });
      const loaded = await change(server, square(server.screen, 64, 64, [i * 20, 10, 200]));
      written = 0;
      while (written === 0) await new Promise((r) => setTimeout(r, 1));
      watcher.close();
      nativeTimes.push(written - loaded);
    }
    console.log(`native client: reload to snapshot ${nativeTimes.join(', ')} ms, ` +
      `median ${median(nativeTimes)}`);
    native.kill('SIGTERM');
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
