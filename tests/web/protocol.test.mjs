import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FrameReader, buildFrame, decodeServerMessage, dropText, keyFrame, loginFrame, mouseFrame,
  settingsFrame, verifyFrame, fullShotFrame,
} from '../../web/protocol.js';

const bytes = (...values) => Uint8Array.from(values);
const le32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];

test('records the page sends, byte for byte', () => {
  const settings = { regionX: 5, regionY: -1, viewWidth: 1170, viewHeight: 2532,
    regionWidth: 300, regionHeight: 70000, sequence: 0x1_0002 };
  const settingsBytes = [
    ...le32(5), ...le32(-1), ...le32(1170), ...le32(2532), ...le32(300), ...le32(70000),
    0x02, 0x00, // sequence, 16 bits
    0, 0, // reserved
  ];
  assert.deepEqual([...settingsFrame(settings)], [...le32(1), ...le32(28), ...settingsBytes]);

  const digest = Uint8Array.from({ length: 16 }, (_, i) => 0xf0 + i);
  const login = loginFrame(digest, settings);
  assert.deepEqual([...login.subarray(0, 8)], [...le32(0), ...le32(44)]);
  assert.deepEqual([...login.subarray(8, 24)], [...digest]);
  // The login's region starts at 0, 0.
  assert.deepEqual([...login.subarray(24)], [...le32(0), ...le32(0), ...settingsBytes.slice(8)]);

  assert.deepEqual([...mouseFrame(1024, 768, 2)],
    [...le32(3), ...le32(12), ...le32(1024), ...le32(768), ...le32(2)]);
  assert.deepEqual([...keyFrame(0xbf, 3)], [...le32(4), ...le32(4), 0xbf, 0, 3, 0]);
  assert.deepEqual([...verifyFrame(bytes(0, 7, 255))], [...le32(5), ...le32(3), 0, 7, 255]);
  assert.deepEqual([...fullShotFrame()], [...le32(2), ...le32(0)]);
});

test('frames are read whatever the pieces they come in', () => {
  const stream = new Uint8Array([
    ...buildFrame(6, bytes(...le32(32), ...le32(640), ...le32(480), ...le32(0))),
    ...buildFrame(2, null),
    ...le32(7), ...le32(-5), // a negative length: the header is discarded, the stream goes on
    ...buildFrame(9, bytes(0x4f, 0x4b, 0)),
  ]);
  const expected = [[6, 16], [2, 0], [9, 3]];
  for (let size = 1; size <= stream.length; ++size) {
    const reader = new FrameReader();
    const got = [];
    for (let at = 0; at < stream.length; at += size) {
      const { frames, fault } = reader.push(stream.subarray(at, at + size));
      assert.equal(fault, '');
      for (const f of frames) got.push([f.type, f.payload.length, [...f.payload]]);
    }
    assert.deepEqual(got.map(([t, n]) => [t, n]), expected, `pieces of ${size}`);
    assert.deepEqual(got[2][2], [0x4f, 0x4b, 0]);
    assert.equal(reader.midFrame, false);
  }
  const reader = new FrameReader();
  reader.push(stream.subarray(0, 12));
  assert.equal(reader.midFrame, true);
});

test('a header announcing more than the bound is a fault, read no further', () => {
  const reader = new FrameReader(100);
  const { frames, fault } = reader.push(new Uint8Array([
    ...buildFrame(9, bytes(0)), ...le32(7), ...le32(101), ...buildFrame(9, bytes(0)),
  ]));
  assert.equal(frames.length, 1);
  assert.equal(fault, 'Oversized message (7, 101)');
  assert.equal(reader.push(buildFrame(9, bytes(0))).frames.length, 0);
  assert.equal(new FrameReader(100).push(buildFrame(7, new Uint8Array(100))).frames.length, 1);
});

test('messages from the server are checked as a client checks them', () => {
  const reply = bytes(...le32(96), ...le32(1920), ...le32(1080), ...le32(1));
  const block = (index, version, imageLength, sequence, extra) => bytes(
    index & 0xff, index >> 8, version, 0, imageLength & 0xff, imageLength >> 8,
    sequence & 0xff, sequence >> 8, ...new Array(extra).fill(0xaa));
  const cases = [
    [6, reply, { kind: 'reply', blockSize: 96, screenWidth: 1920, screenHeight: 1080,
      imageFormat: 1 }],
    [6, reply.subarray(0, 15), { kind: 'drop', text: 'Bad PTYPE_SERVERREPLY (15)' }],
    // A grid that a 16-bit block index cannot number, and a block size of 0.
    [6, bytes(...le32(1), ...le32(1000), ...le32(1000), ...le32(0)),
      { kind: 'drop', text: 'Bad PTYPE_SERVERREPLY (16)' }],
    [6, bytes(...le32(0), ...le32(100), ...le32(100), ...le32(0)),
      { kind: 'drop', text: 'Bad PTYPE_SERVERREPLY (16)' }],
    [7, block(0x1234, 9, 3, 0xbeef, 3), { kind: 'block', index: 0x1234, version: 9,
      sequence: 0xbeef }],
    [7, new Uint8Array(7), { kind: 'drop', text: 'Bad PTYPE_BLOCKUPDATE (7)' }],
    [7, block(0, 1, 11, 0, 12), { kind: 'ignore' }],
    [8, bytes(...le32(2), 1, 2), { kind: 'preview' }],
    [8, bytes(1, 2, 3), { kind: 'drop', text: 'Bad PTYPE_SCREENPREVIEW (3)' }],
    [8, bytes(...le32(3), 1, 2), { kind: 'ignore' }],
    [9, bytes(...Buffer.from('Invalid password.'), 0), { kind: 'drop', text: 'Invalid password.' }],
    [0, new Uint8Array(44), { kind: 'drop', text: 'Unknown message type (0, 44)' }],
    [-1, new Uint8Array(0), { kind: 'drop', text: 'Unknown message type (-1, 0)' }],
  ];
  for (const [type, payload, expected] of cases) {
    const got = decodeServerMessage(type, payload);
    const { image, ...rest } = got;
    assert.deepEqual(rest, expected, `type ${type}, ${payload.length} bytes`);
    if (got.kind === 'block') assert.deepEqual([...image], [0xaa, 0xaa, 0xaa]);
    if (got.kind === 'preview') assert.deepEqual([...image], [1, 2]);
  }
});

test('drop texts follow the zero byte rule', () => {
  const text = (s) => new Uint8Array([...Buffer.from(s)]);
  assert.equal(dropText(new Uint8Array(0)), 'NULL drop message');
  assert.equal(dropText(new Uint8Array([...text('x'.repeat(255)), 0])), 'x'.repeat(255));
  assert.equal(dropText(text('y'.repeat(256) + '\0')), 'Bad drop message');
  assert.equal(dropText(new Uint8Array([...text('100% %s'), 0, 65])), '100% %s');
  assert.equal(dropText(text('no end')), 'Bad drop message');
});
