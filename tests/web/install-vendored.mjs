// Installs the browser tests' npm packages without any network: every package of the lockfile
// (optional ones left out) must be a tarball in vendor/ whose SHA-512 is the lockfile's
// integrity, and npm then installs exactly the lockfile from a cache filled with those tarballs.
// Usage: node install-vendored.mjs TARGET_DIR (node_modules ends up in TARGET_DIR).
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const target = process.argv[2];
if (!target) {
  console.error('usage: node install-vendored.mjs TARGET_DIR');
  process.exit(2);
}

const lock = JSON.parse(readFileSync(join(here, 'package-lock.json'), 'utf8'));
const vendor = join(here, 'vendor');
const tarballs = new Map();
for (const file of readdirSync(vendor)) {
  const data = readFileSync(join(vendor, file));
  tarballs.set(`sha512-${createHash('sha512').update(data).digest('base64')}`, file);
}

const wanted = Object.entries(lock.packages).filter(([path, p]) => path && !p.optional && !p.dev);
const missing = wanted.filter(([, p]) => !tarballs.has(p.integrity));
if (missing.length > 0) {
  for (const [path, p] of missing) console.error(`no vendored tarball matches ${path}@${p.version}`);
  process.exit(1);
}
if (tarballs.size !== wanted.length) {
  console.error(`vendor/ holds ${tarballs.size} tarballs, the lockfile names ${wanted.length}`);
  process.exit(1);
}

mkdirSync(target, { recursive: true });
copyFileSync(join(here, 'package.json'), join(target, 'package.json'));
copyFileSync(join(here, 'package-lock.json'), join(target, 'package-lock.json'));
const cache = join(target, 'npm-cache');
rmSync(cache, { recursive: true, force: true });
// Nothing may come from a registry: a closed local port stands in for one.
const NO_REGISTRY = '--registry=http://127.0.0.1:9/';
const npm = (args) => execFileSync('npm', args, {
  cwd: target,
  stdio: ['ignore', 'inherit', 'inherit'],
  env: { ...process.env, npm_config_update_notifier: 'false', npm_config_fund: 'false',
    npm_config_audit: 'false' },
});
npm(['cache', 'add', '--offline', NO_REGISTRY, '--cache', cache, ...[...tarballs.values()].map((f) => join(vendor, f))]);
npm(['ci', '--offline', NO_REGISTRY, '--omit=optional', '--omit=dev', '--ignore-scripts', '--no-audit',
  '--cache', cache]);
rmSync(cache, { recursive: true, force: true });
if (!existsSync(join(target, 'node_modules', 'puppeteer-core', 'package.json'))) {
  console.error('puppeteer-core did not install');
  process.exit(1);
}
