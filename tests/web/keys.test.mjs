import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EXTRA_KEYS, keyForNamedKey, textToKeys } from '../../web/keys.js';

test('typed text becomes US-layout keys in typed order, Shift where the character needs it', () => {
  const { records, untyped } = textToKeys('aZ9(;:"\n\t ~?');
  assert.deepEqual(records, [
    { vk: 65, modifiers: 0 }, // a
    { vk: 90, modifiers: 1 }, // Z
    { vk: 57, modifiers: 0 }, // 9
    { vk: 57, modifiers: 1 }, // ( is Shift+9
    { vk: 0xba, modifiers: 0 }, // ;
    { vk: 0xba, modifiers: 1 }, // :
    { vk: 0xde, modifiers: 1 }, // "
    { vk: 13, modifiers: 0 },
    { vk: 9, modifiers: 0 },
    { vk: 32, modifiers: 0 },
    { vk: 0xc0, modifiers: 1 }, // ~
    { vk: 0xbf, modifiers: 1 }, // ?
  ]);
  assert.deepEqual(untyped, []);
});

test('every printable ASCII character has a key, and only one', () => {
  const seen = new Map();
  for (let c = 0x20; c < 0x7f; ++c) {
    const ch = String.fromCharCode(c);
    const { records, untyped } = textToKeys(ch);
    assert.equal(records.length, 1, ch);
    assert.deepEqual(untyped, []);
    const key = `${records[0].vk}/${records[0].modifiers}`;
    assert.ok(!seen.has(key), `${ch} and ${seen.get(key)} share ${key}`);
    seen.set(key, ch);
  }
  assert.equal(seen.size, 95);
});

test('characters without a US key are left out, the rest still in order', () => {
  const { records, untyped } = textToKeys('né€b😀\r\nc', true);
  assert.deepEqual(records.map((r) => r.vk), [78, 66, 13, 67]);
  assert.ok(records.every((r) => r.modifiers === 2), 'Control held for all');
  assert.deepEqual(untyped, ['é', '€', '😀']);
});

test('the extra keys and the named keys of a hardware keyboard', () => {
  const labels = EXTRA_KEYS.map((k) => k.label);
  for (const label of ['Esc', 'Tab', 'Ctrl', 'Home', 'End', 'PgUp', 'PgDn', 'Del', 'Enter',
    'F1', 'F12']) {
    assert.ok(labels.includes(label), label);
  }
  const codes = Object.fromEntries(EXTRA_KEYS.filter((k) => k.vk).map((k) => [k.name ?? k.label,
    k.vk]));
  assert.deepEqual(codes, {
    Esc: 27, Tab: 9, Left: 37, Up: 38, Down: 40, Right: 39, Home: 36, End: 35, 'Page Up': 33,
    'Page Down': 34, Delete: 46, Enter: 13, Backspace: 8, F1: 112, F2: 113, F3: 114, F4: 115,
    F5: 116, F6: 117, F7: 118, F8: 119, F9: 120, F10: 121, F11: 122, F12: 123,
  });
  assert.equal(keyForNamedKey('ArrowLeft'), 37);
  assert.equal(keyForNamedKey('F12'), 123);
  assert.equal(keyForNamedKey('a'), 0);
  assert.equal(keyForNamedKey('Shift'), 0);
});
