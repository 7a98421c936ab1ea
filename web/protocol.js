// The framed protocol as the page speaks it: frames of an 8-byte header (type, payload length,
// both signed 32-bit little-endian) and a payload; the records the page sends; the incremental
// reader of the server's frames, which may come cut across or packed into WebSocket messages;
// and the checks the client applies to each message before it is used.

export const PTYPE_INITIALIZATION = 0;
export const PTYPE_CLIENTSETTINGS = 1;
export const PTYPE_REQUESTFULLSHOT = 2;
export const PTYPE_MOUSEINPUT = 3;
export const PTYPE_KEYINPUT = 4;
export const PTYPE_VERIFYBLOCKS = 5;
export const PTYPE_SERVERREPLY = 6;
export const PTYPE_BLOCKUPDATE = 7;
export const PTYPE_SCREENPREVIEW = 8;
export const PTYPE_DROPMESSAGE = 9;

export const HEADER_SIZE = 8;
export const MOUSE_LEFT = 1;
export const MOUSE_RIGHT = 2;
export const KEY_SHIFT = 1;
export const KEY_CONTROL = 2;

// The largest view side the server works with, and the largest payload it sends: a preview of
// such a view whose image is no larger than the raw picture.
export const MAX_VIEW_SIDE = 4096;
export const MAX_SERVER_PAYLOAD = 4 + MAX_VIEW_SIDE * MAX_VIEW_SIDE * 3;
// A 16-bit block index numbers no more blocks than this.
export const MAX_GRID_BLOCKS = 65536;
// Screen sides above which a reply is refused, so that region arithmetic stays in range.
export const MAX_SCREEN_SIDE = 1 << 20;

// One frame: header and payload (a Uint8Array or nothing) in one buffer.
export function buildFrame(type, payload) {
  const length = payload ? payload.length : 0;
  const frame = new Uint8Array(HEADER_SIZE + length);
  const view = new DataView(frame.buffer);
  view.setInt32(0, type, true);
  view.setInt32(4, length, true);
  if (payload) frame.set(payload, HEADER_SIZE);
  return frame;
}

// ClientSettings, 28 bytes: region x, y, view width, height, region width, height (int32),
// settings sequence (uint16), two reserved zero bytes.
export function encodeSettings(s) {
  const out = new Uint8Array(28);
  const view = new DataView(out.buffer);
  view.setInt32(0, s.regionX, true);
  view.setInt32(4, s.regionY, true);
  view.setInt32(8, s.viewWidth, true);
  view.setInt32(12, s.viewHeight, true);
  view.setInt32(16, s.regionWidth, true);
  view.setInt32(20, s.regionHeight, true);
  view.setUint16(24, s.sequence & 0xffff, true);
  return out;
}

// The login: the 16 digest bytes, then the settings with the region at 0, 0.
export function loginFrame(digest, settings) {
  const payload = new Uint8Array(44);
  payload.set(digest.subarray(0, 16), 0);
  payload.set(encodeSettings({ ...settings, regionX: 0, regionY: 0 }), 16);
  return buildFrame(PTYPE_INITIALIZATION, payload);
}

export function settingsFrame(settings) {
  return buildFrame(PTYPE_CLIENTSETTINGS, encodeSettings(settings));
}

// Mouse record: x, y in server pixels, button bits (bit 0 left, bit 1 right).
export function mouseFrame(x, y, buttons) {
  const payload = new Uint8Array(12);
  const view = new DataView(payload.buffer);
  view.setInt32(0, x, true);
  view.setInt32(4, y, true);
  view.setInt32(8, buttons, true);
  return buildFrame(PTYPE_MOUSEINPUT, payload);
}

// Key record: virtual-key code and modifier bits (bit 0 Shift, bit 1 Control), uint16 each.
export function keyFrame(virtualKey, modifiers) {
  const payload = new Uint8Array(4);
  const view = new DataView(payload.buffer);
  view.setUint16(0, virtualKey, true);
  view.setUint16(2, modifiers, true);
  return buildFrame(PTYPE_KEYINPUT, payload);
}

export function verifyFrame(versions) {
  return buildFrame(PTYPE_VERIFYBLOCKS, versions);
}

export function fullShotFrame() {
  return buildFrame(PTYPE_REQUESTFULLSHOT, null);
}

// Reads frames from the byte stream in whatever pieces it comes. push() takes the next piece and
// returns the complete frames as { type, payload } (payload a Uint8Array, empty for length 0).
// A header whose length is negative is discarded and the stream goes on; one that announces more
// than maxPayload makes push() return { fault } with the text to show, and nothing more is read.
export class FrameReader {
  constructor(maxPayload = MAX_SERVER_PAYLOAD) {
    this.maxPayload = maxPayload;
    this.header = new Uint8Array(HEADER_SIZE);
    this.headerGot = 0;
    this.type = 0;
    this.payload = null;
    this.payloadGot = 0;
    this.fault = '';
  }

  push(bytes) {
    const frames = [];
    let at = 0;
    while (at < bytes.length && !this.fault) {
      if (!this.payload) {
        const take = Math.min(HEADER_SIZE - this.headerGot, bytes.length - at);
        this.header.set(bytes.subarray(at, at + take), this.headerGot);
        this.headerGot += take;
        at += take;
        if (this.headerGot < HEADER_SIZE) break;
        this.headerGot = 0;
        const view = new DataView(this.header.buffer);
        const type = view.getInt32(0, true);
        const length = view.getInt32(4, true);
        if (length < 0) continue;
        if (length > this.maxPayload) {
          this.fault = `Oversized message (${type}, ${length})`;
          break;
        }
        if (length === 0) {
          frames.push({ type, payload: new Uint8Array(0) });
          continue;
        }
        this.type = type;
        this.payload = new Uint8Array(length);
        this.payloadGot = 0;
      }
      const take = Math.min(this.payload.length - this.payloadGot, bytes.length - at);
      this.payload.set(bytes.subarray(at, at + take), this.payloadGot);
      this.payloadGot += take;
      at += take;
      if (this.payloadGot === this.payload.length) {
        frames.push({ type: this.type, payload: this.payload });
        this.payload = null;
      }
    }
    if (this.fault) return { frames, fault: this.fault };
    return { frames, fault: '' };
  }

  // Whether a frame is half read (the stream ended inside it).
  get midFrame() {
    return this.headerGot > 0 || this.payload !== null;
  }
}

// The text of a drop message: the bytes before the first zero among the first 256, shown as
// they stand; "NULL drop message" for an empty one, "Bad drop message" when no zero is there.
export function dropText(payload) {
  if (payload.length === 0) return 'NULL drop message';
  const end = Math.min(payload.length, 256);
  for (let i = 0; i < end; ++i) {
    if (payload[i] === 0) {
      return new TextDecoder('utf-8').decode(payload.subarray(0, i));
    }
  }
  return 'Bad drop message';
}

function usableReply(reply) {
  if (reply.blockSize < 1 || reply.screenWidth < 1 || reply.screenHeight < 1) return false;
  if (reply.screenWidth > MAX_SCREEN_SIDE || reply.screenHeight > MAX_SCREEN_SIDE) return false;
  const columns = Math.floor(reply.screenWidth / reply.blockSize) + 1;
  const rows = Math.floor(reply.screenHeight / reply.blockSize) + 1;
  return columns * rows <= MAX_GRID_BLOCKS;
}

// One message from the server, checked as a client checks it. Returns one of
//   { kind: 'reply', blockSize, screenWidth, screenHeight, imageFormat }
//   { kind: 'block', index, version, sequence, image }
//   { kind: 'preview', image }
//   { kind: 'ignore' }                 a block or preview whose length disagrees with its image
//   { kind: 'drop', text }             the connection ends with this text
export function decodeServerMessage(type, payload) {
  const length = payload.length;
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  switch (type) {
    case PTYPE_SERVERREPLY: {
      if (length !== 16) return { kind: 'drop', text: `Bad PTYPE_SERVERREPLY (${length})` };
      const reply = {
        kind: 'reply',
        blockSize: view.getInt32(0, true),
        screenWidth: view.getInt32(4, true),
        screenHeight: view.getInt32(8, true),
        imageFormat: view.getInt32(12, true),
      };
      if (!usableReply(reply)) return { kind: 'drop', text: `Bad PTYPE_SERVERREPLY (${length})` };
      return reply;
    }
    case PTYPE_BLOCKUPDATE: {
      if (length < 8) return { kind: 'drop', text: `Bad PTYPE_BLOCKUPDATE (${length})` };
      const imageLength = view.getUint16(4, true);
      if (length !== imageLength + 8) return { kind: 'ignore' };
      return {
        kind: 'block',
        index: view.getUint16(0, true),
        version: payload[2],
        sequence: view.getUint16(6, true),
        image: payload.subarray(8),
      };
    }
    case PTYPE_SCREENPREVIEW: {
      if (length < 4) return { kind: 'drop', text: `Bad PTYPE_SCREENPREVIEW (${length})` };
      const imageLength = view.getInt32(0, true);
      if (imageLength < 0 || length !== imageLength + 4) return { kind: 'ignore' };
      return { kind: 'preview', image: payload.subarray(4) };
    }
    case PTYPE_DROPMESSAGE:
      return { kind: 'drop', text: dropText(payload) };
    default:
      return { kind: 'drop', text: `Unknown message type (${type}, ${length})` };
  }
}
