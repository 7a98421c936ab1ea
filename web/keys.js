// Typed text as key records on a US keyboard layout: each character becomes the Windows
// virtual-key code of the key that carries it, with Shift when the character is on the key's
// shifted level, as the desktop clients send them. The extra keys of the page's key row.

import { KEY_CONTROL, KEY_SHIFT } from './protocol.js';

export const VK = {
  BACK: 0x08,
  TAB: 0x09,
  RETURN: 0x0d,
  ESCAPE: 0x1b,
  SPACE: 0x20,
  PRIOR: 0x21,
  NEXT: 0x22,
  END: 0x23,
  HOME: 0x24,
  LEFT: 0x25,
  UP: 0x26,
  RIGHT: 0x27,
  DOWN: 0x28,
  DELETE: 0x2e,
  F1: 0x70,
};

// The punctuation keys of the US layout: unshifted and shifted character.
const PUNCTUATION = [
  [0xba, ';', ':'],
  [0xbb, '=', '+'],
  [0xbc, ',', '<'],
  [0xbd, '-', '_'],
  [0xbe, '.', '>'],
  [0xbf, '/', '?'],
  [0xc0, '`', '~'],
  [0xdb, '[', '{'],
  [0xdc, '\\', '|'],
  [0xdd, ']', '}'],
  [0xde, "'", '"'],
];
const SHIFTED_DIGITS = ')!@#$%^&*(';

function buildTable() {
  const table = new Map();
  for (let i = 0; i < 26; ++i) {
    table.set(String.fromCharCode(0x61 + i), { vk: 0x41 + i, shift: false });
    table.set(String.fromCharCode(0x41 + i), { vk: 0x41 + i, shift: true });
  }
  for (let d = 0; d < 10; ++d) {
    table.set(String(d), { vk: 0x30 + d, shift: false });
    table.set(SHIFTED_DIGITS[d], { vk: 0x30 + d, shift: true });
  }
  for (const [vk, plain, shifted] of PUNCTUATION) {
    table.set(plain, { vk, shift: false });
    table.set(shifted, { vk, shift: true });
  }
  table.set(' ', { vk: VK.SPACE, shift: false });
  table.set('\n', { vk: VK.RETURN, shift: false });
  table.set('\r', { vk: VK.RETURN, shift: false });
  table.set('\t', { vk: VK.TAB, shift: false });
  return table;
}

const TABLE = buildTable();

// The key of one character: { vk, shift }, or null when no key of the US layout types it.
export function keyForCharacter(ch) {
  return TABLE.get(ch) ?? null;
}

// Text as key records in typed order: { records: [{ vk, modifiers }], untyped: [characters] }.
// A CR LF pair counts as one Return. control adds the Control bit to every record.
export function textToKeys(text, control = false) {
  const records = [];
  const untyped = [];
  const chars = Array.from(text.replace(/\r\n/g, '\n'));
  for (const ch of chars) {
    const key = keyForCharacter(ch);
    if (!key) {
      untyped.push(ch);
      continue;
    }
    let modifiers = key.shift ? KEY_SHIFT : 0;
    if (control) modifiers |= KEY_CONTROL;
    records.push({ vk: key.vk, modifiers });
  }
  return { records, untyped };
}

// The page's row of extra keys, in the order shown. Ctrl is a toggle that adds Control to the
// next key sent; the others are keys.
export const EXTRA_KEYS = [
  { label: 'Esc', vk: VK.ESCAPE },
  { label: 'Tab', vk: VK.TAB },
  { label: 'Ctrl', toggle: 'control' },
  { label: '←', name: 'Left', vk: VK.LEFT },
  { label: '↑', name: 'Up', vk: VK.UP },
  { label: '↓', name: 'Down', vk: VK.DOWN },
  { label: '→', name: 'Right', vk: VK.RIGHT },
  { label: 'Home', vk: VK.HOME },
  { label: 'End', vk: VK.END },
  { label: 'PgUp', name: 'Page Up', vk: VK.PRIOR },
  { label: 'PgDn', name: 'Page Down', vk: VK.NEXT },
  { label: 'Del', name: 'Delete', vk: VK.DELETE },
  { label: 'Enter', vk: VK.RETURN },
  { label: '⌫', name: 'Backspace', vk: VK.BACK },
  ...Array.from({ length: 12 }, (_, i) => ({ label: `F${i + 1}`, vk: VK.F1 + i })),
];

// The key of a physical key press that types no text (KeyboardEvent.key), or 0: these keys are
// sent from their key-down, everything that types text from the text it types.
const NAMED_KEYS = new Map([
  ['Backspace', VK.BACK],
  ['Tab', VK.TAB],
  ['Enter', VK.RETURN],
  ['Escape', VK.ESCAPE],
  ['PageUp', VK.PRIOR],
  ['PageDown', VK.NEXT],
  ['End', VK.END],
  ['Home', VK.HOME],
  ['ArrowLeft', VK.LEFT],
  ['ArrowUp', VK.UP],
  ['ArrowRight', VK.RIGHT],
  ['ArrowDown', VK.DOWN],
  ['Delete', VK.DELETE],
  ...Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, VK.F1 + i]),
]);

export function keyForNamedKey(name) {
  return NAMED_KEYS.get(name) ?? 0;
}
