// One session with the server over the WebSocket at /socket: the login, the dispatch of every
// message the server sends, the block version table sent back as the verify list, the view and
// region the page asks for, and the input records. The page's controls call in; the session
// tells them what happened through the callbacks it is given.

import { md5, passwordBytes } from './md5.js';
import {
  FrameReader,
  MOUSE_LEFT,
  MOUSE_RIGHT,
  PTYPE_DROPMESSAGE,
  PTYPE_SERVERREPLY,
  decodeServerMessage,
  fullShotFrame,
  keyFrame,
  loginFrame,
  mouseFrame,
  settingsFrame,
  verifyFrame,
} from './protocol.js';
import { blockPlace, gridSize, layout, viewToServer } from './geometry.js';
import { decodeImage } from './picture.js';

// The verify list goes every 1500 ms, as from the desktop clients.
const VERIFY_INTERVAL_MS = 1500;
// A server answers a login at once: one silent this long is not going to.
const REPLY_DEADLINE_MS = 5000;
// A frame begun must be complete this soon.
const FRAME_DEADLINE_MS = 3000;
// A whole-screen preview is asked for at most this often.
const PREVIEW_INTERVAL_MS = 3000;

// The settings sequence counts on across sessions of one page, as the desktop client's does.
let sequenceCounter = 0;

export class Session {
  // callbacks: { loggedIn(), ended(text), layoutChanged(view), previewShown(), pictureChanged() }
  constructor({ url, host, password, device, picture, callbacks }) {
    this.url = url;
    this.host = host;
    this.picture = picture;
    this.callbacks = callbacks;
    this.device = device;
    this.digest = md5(passwordBytes(password));
    this.reader = new FrameReader();
    this.loggedIn = false;
    this.ended = false;
    this.frameSeen = false;
    this.screen = null;
    this.view = null;
    this.sequence = 0;
    this.buttons = 0;
    this.previewMode = false;
    this.nextPreviewTime = 0;
    this.drawing = Promise.resolve();
    this.timers = new Set();
    this.socket = new WebSocket(url);
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => this.onOpen());
    this.socket.addEventListener('message', (event) => this.onMessage(event.data));
    this.socket.addEventListener('close', () => this.onClose());
    this.replyTimer = this.after(REPLY_DEADLINE_MS, () =>
      this.end(`No reply from the server at ${this.host}.`));
    this.frameTimer = null;
  }

  after(ms, run) {
    const id = setTimeout(() => {
      this.timers.delete(id);
      run();
    }, ms);
    this.timers.add(id);
    return id;
  }

  stopTimer(id) {
    if (id === null) return;
    clearTimeout(id);
    this.timers.delete(id);
  }

  nextSequence() {
    sequenceCounter = (sequenceCounter + 1) & 0xffff;
    this.sequence = sequenceCounter;
    return this.sequence;
  }

  send(frame) {
    if (this.ended || this.socket.readyState !== WebSocket.OPEN) return;
    this.socket.send(frame);
  }

  // Sends only once the login has been accepted.
  sendLoggedIn(frame) {
    if (this.loggedIn) this.send(frame);
  }

  onOpen() {
    if (this.ended) return;
    // Before the reply the screen is unknown; the server fits this view to it.
    const width = Math.max(1, Math.min(this.device.width, 4096));
    const height = Math.max(1, Math.min(this.device.height, 4096));
    this.loginView = { viewWidth: width, viewHeight: height, regionWidth: width,
      regionHeight: height };
    this.send(loginFrame(this.digest, { ...this.loginView, sequence: this.nextSequence() }));
  }

  onMessage(data) {
    if (this.ended) return;
    const { frames, fault } = this.reader.push(new Uint8Array(data));
    for (const frame of frames) {
      this.dispatch(frame.type, frame.payload);
      if (this.ended) return;
    }
    if (fault) {
      this.end(this.frameSeen ? fault : `${this.host} is not a Lumivo server.`);
      return;
    }
    this.stopTimer(this.frameTimer);
    this.frameTimer = null;
    if (this.reader.midFrame) {
      this.frameTimer = this.after(FRAME_DEADLINE_MS, () => this.end('Disconnected.'));
    }
  }

  onClose() {
    if (this.ended) return;
    if (this.loggedIn) this.end('Disconnected.');
    else if (this.loginView) {
      this.end(`The server at ${this.host} closed the connection without a reply.`);
    } else this.end(`Connection to ${this.host} failed.`);
  }

  // Ends the session with a text for the page (empty when the user ended it).
  end(text) {
    if (this.ended) return;
    this.ended = true;
    this.loggedIn = false;
    for (const id of this.timers) clearTimeout(id);
    this.timers.clear();
    if (this.socket.readyState === WebSocket.OPEN || this.socket.readyState === WebSocket.CONNECTING) {
      this.socket.close();
    }
    this.callbacks.ended(text);
  }

  dispatch(type, payload) {
    const first = !this.frameSeen;
    this.frameSeen = true;
    if (first) {
      this.stopTimer(this.replyTimer);
      if (type !== PTYPE_SERVERREPLY && type !== PTYPE_DROPMESSAGE) {
        this.end(`${this.host} is not a Lumivo server.`);
        return;
      }
    }
    const message = decodeServerMessage(type, payload);
    switch (message.kind) {
      case 'reply':
        this.onReply(message);
        break;
      case 'block':
        this.onBlock(message);
        break;
      case 'preview':
        this.onPreview(message);
        break;
      case 'drop':
        this.end(message.text);
        break;
      default:
        break;
    }
  }

  onReply(reply) {
    this.screen = { width: reply.screenWidth, height: reply.screenHeight };
    this.blockSize = reply.blockSize;
    this.jpeg = reply.imageFormat !== 0;
    this.grid = gridSize(this.screen, this.blockSize);
    const wasLoggedIn = this.loggedIn;
    this.loggedIn = true;
    const view = layout(this.device, this.screen, 1, 0, 0);
    this.applyView(view, !this.sameAsLogin(view));
    if (!wasLoggedIn) {
      this.verifyTimer = setInterval(() => this.verify(), VERIFY_INTERVAL_MS);
      this.timers.add(this.verifyTimer);
      this.callbacks.loggedIn();
    }
  }

  sameAsLogin(view) {
    const l = this.loginView;
    return view.viewWidth === l.viewWidth && view.viewHeight === l.viewHeight &&
      view.regionWidth === l.regionWidth && view.regionHeight === l.regionHeight &&
      view.regionX === 0 && view.regionY === 0;
  }

  // Takes view as the view and region in force: every block is asked for again, the picture
  // resized to it (place says where the old picture goes), and the server told when send is set.
  applyView(view, send, place = null) {
    this.view = view;
    this.versions = new Uint8Array(this.grid.count);
    this.previewMode = false;
    this.picture.resize(view.viewWidth, view.viewHeight, place);
    if (send) this.sendSettings();
    this.callbacks.layoutChanged(view);
  }

  sendSettings() {
    const v = this.view;
    this.sendLoggedIn(settingsFrame({ ...v, sequence: this.nextSequence() }));
  }

  // Changes the view to next (from a pan, pinch, preview tap or a new device size), keeping the
  // old picture where its pixels now belong until the server's blocks replace it.
  moveTo(next) {
    if (!this.loggedIn) return;
    const old = this.view;
    const sx = (next.viewWidth / next.regionWidth) * (old.regionWidth / old.viewWidth);
    const sy = (next.viewHeight / next.regionHeight) * (old.regionHeight / old.viewHeight);
    const place = {
      a: sx,
      d: sy,
      e: ((old.regionX - next.regionX) * next.viewWidth) / next.regionWidth,
      f: ((old.regionY - next.regionY) * next.viewHeight) / next.regionHeight,
    };
    this.applyView(next, true, this.previewMode ? null : place);
  }

  setDevice(device) {
    this.device = device;
    if (!this.loggedIn) return;
    const v = this.view;
    const next = layout(device, this.screen, v.zoom, v.regionX, v.regionY);
    if (sameLayout(next, v)) return;
    this.moveTo(next);
  }

  verify() {
    if (this.versions) this.sendLoggedIn(verifyFrame(this.versions));
  }

  onBlock(block) {
    if (!this.versions || block.index >= this.versions.length) return;
    if (block.sequence !== this.sequence) {
      this.versions[block.index] = 0;
      return;
    }
    if (this.previewMode) return;
    const view = this.view;
    const versions = this.versions;
    const size = this.blockSize;
    const decoded = decodeImage(block.image, this.jpeg, size, size);
    this.drawing = this.drawing.then(async () => {
      const image = await decoded;
      // The view may have changed while the image was decoded.
      if (!image || this.view !== view || this.previewMode || this.ended) return;
      const at = blockPlace(view, this.grid, size, block.index, image.width, image.height);
      if (!at) return;
      versions[block.index] = block.version;
      this.picture.put(image, at.x, at.y);
      this.callbacks.pictureChanged();
    });
  }

  onPreview(preview) {
    const view = this.view;
    if (!view) return;
    const decoded = decodeImage(preview.image, this.jpeg, 4096, 4096);
    this.drawing = this.drawing.then(async () => {
      const image = await decoded;
      if (!image || this.view !== view || this.ended) return;
      this.previewMode = true;
      this.picture.clear();
      this.picture.put(image, 0, 0);
      this.callbacks.previewShown();
      this.callbacks.pictureChanged();
    });
  }

  requestPreview(now) {
    if (!this.loggedIn || now < this.nextPreviewTime) return false;
    this.nextPreviewTime = now + PREVIEW_INTERVAL_MS;
    this.sendLoggedIn(fullShotFrame());
    return true;
  }

  // Leaves the preview for the region it showed before.
  leavePreview() {
    if (!this.previewMode) return;
    this.applyView(this.view, true);
  }

  // Mouse records at view point (x, y) with the given buttons down.
  mouse(x, y, buttons) {
    if (!this.loggedIn || this.previewMode) return;
    const p = viewToServer(this.view, x, y);
    this.buttons = buttons;
    this.sendLoggedIn(mouseFrame(p.x, p.y, buttons));
  }

  click(x, y, button = MOUSE_LEFT) {
    this.mouse(x, y, button);
    this.mouse(x, y, 0);
  }

  rightClick(x, y) {
    this.click(x, y, MOUSE_RIGHT);
  }

  key(vk, modifiers) {
    this.sendLoggedIn(keyFrame(vk, modifiers));
  }

  // The user ends the session.
  close() {
    this.end('');
  }
}

export function sameLayout(a, b) {
  return a.viewWidth === b.viewWidth && a.viewHeight === b.viewHeight &&
    a.regionX === b.regionX && a.regionY === b.regionY &&
    a.regionWidth === b.regionWidth && a.regionHeight === b.regionHeight;
}
