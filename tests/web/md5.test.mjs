import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { md5, passwordBytes, passwordProblem } from '../../web/md5.js';

const hex = (bytes) => Buffer.from(bytes).toString('hex');

test('digests of the RFC 1321 test suite', () => {
  const cases = [
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789',
      'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['1234567890'.repeat(8), '57edf4a22be3c955ac49da2e2107b67a'],
  ];
  for (const [text, digest] of cases) assert.equal(hex(md5(passwordBytes(text))), digest, text);
});

test('every length across the padding boundaries agrees with a reference digest', () => {
  const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 37 + 11) & 0xff);
  for (let n = 0; n <= bytes.length; ++n) {
    const part = bytes.subarray(0, n);
    assert.equal(hex(md5(part)), createHash('md5').update(part).digest('hex'), `length ${n}`);
  }
});

test('passwords are their UTF-8 bytes, at most 63 of them', () => {
  assert.deepEqual([...passwordBytes('é1')], [0xc3, 0xa9, 0x31]);
  assert.equal(passwordProblem('x'.repeat(63)), '');
  assert.equal(passwordProblem('x'.repeat(64)),
    'A password has at most 63 bytes (UTF-8); this one has 64.');
  assert.equal(passwordProblem('é'.repeat(32)),
    'A password has at most 63 bytes (UTF-8); this one has 64.');
});
