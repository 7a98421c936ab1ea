// The page's controls: the login form, the picture with its finger gestures, the tool bar, the
// typing field behind the phone's keyboard and the row of extra keys.

import { passwordProblem } from './md5.js';
import { KEY_CONTROL, KEY_SHIFT, MOUSE_LEFT } from './protocol.js';
import { EXTRA_KEYS, keyForNamedKey, textToKeys } from './keys.js';
import { panned, pinched, previewPick } from './geometry.js';
import { GestureClassifier } from './gestures.js';
import { Picture } from './picture.js';
import { Session } from './session.js';

const $ = (id) => document.getElementById(id);
const ui = {
  login: $('login'),
  form: $('login-form'),
  password: $('password'),
  connect: $('connect'),
  status: $('status'),
  stage: $('stage'),
  canvas: $('screen'),
  hint: $('hint'),
  keys: $('keys'),
  drag: $('drag'),
  preview: $('preview'),
  keyboard: $('keyboard'),
  disconnect: $('disconnect'),
  typing: $('typing'),
  notice: $('notice'),
};

const picture = new Picture(ui.canvas);
const gestures = new GestureClassifier();
let session = null;
let controlLatched = false;
let untypedNoticeShown = false;
let longPressTimer = 0;
let noticeTimer = 0;
let resizeTimer = 0;
let lastDeviceWidth = 0;
let lastDragPoint = null;
let pinchBase = null;

function setStatus(text, error = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', error);
}

function setHint(text) {
  ui.hint.textContent = text;
  ui.hint.hidden = text === '';
}

function showNotice(text) {
  ui.notice.textContent = text;
  ui.notice.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => {
    ui.notice.hidden = true;
  }, 4000);
}

function setPressed(button, on) {
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
}

// The picture's area in device pixels.
function deviceArea() {
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.max(1, Math.round(ui.stage.clientWidth * ratio)),
    height: Math.max(1, Math.round(ui.stage.clientHeight * ratio)),
  };
}

// The canvas shown at its size on the device (one canvas pixel per device pixel up to zoom 1,
// each enlarged above), centred on whole device pixels.
function placeCanvas(view) {
  const ratio = window.devicePixelRatio || 1;
  const area = deviceArea();
  ui.canvas.style.width = `${view.shownWidth / ratio}px`;
  ui.canvas.style.height = `${view.shownHeight / ratio}px`;
  const left = Math.max(0, Math.floor((area.width - view.shownWidth) / 2));
  const top = Math.max(0, Math.floor((area.height - view.shownHeight) / 2));
  ui.canvas.style.left = `${left / ratio}px`;
  ui.canvas.style.top = `${top / ratio}px`;
  ui.canvas.style.transform = '';
  ui.canvas.classList.toggle('enlarged', view.zoom > 1);
}

// A point of the page (CSS pixels) in device pixels from the picture's top-left corner.
function toShown(x, y) {
  const rect = ui.canvas.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  return { x: (x - rect.left) * ratio, y: (y - rect.top) * ratio };
}

// A point of the page (CSS pixels) as a view point (canvas pixels).
function toView(x, y) {
  const rect = ui.canvas.getBoundingClientRect();
  return {
    x: ((x - rect.left) * ui.canvas.width) / rect.width,
    y: ((y - rect.top) * ui.canvas.height) / rect.height,
  };
}

function insideView(p) {
  return p.x >= 0 && p.y >= 0 && p.x <= ui.canvas.width && p.y <= ui.canvas.height;
}

function resetToolbar() {
  gestures.dragMode = false;
  setPressed(ui.drag, false);
  setPressed(ui.preview, false);
  setPressed(ui.keyboard, false);
  ui.keys.hidden = true;
  controlLatched = false;
  renderKeys();
  setHint('');
}

function connect(event) {
  event.preventDefault();
  if (session) return;
  const password = ui.password.value;
  const problem = passwordProblem(password);
  if (problem) {
    setStatus(problem, true);
    return;
  }
  ui.connect.disabled = true;
  setStatus('Connecting…');
  resetToolbar();
  untypedNoticeShown = false;
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  lastDeviceWidth = deviceArea().width;
  session = new Session({
    url: `${scheme}://${location.host}/socket`,
    host: location.host,
    password,
    device: deviceArea(),
    picture,
    callbacks: {
      loggedIn() {
        ui.login.hidden = true;
        ui.password.value = '';
        ui.connect.disabled = false;
        setStatus('');
      },
      ended(text) {
        session = null;
        clearTimeout(longPressTimer);
        ui.typing.blur();
        resetToolbar();
        picture.clear();
        ui.login.hidden = false;
        ui.connect.disabled = false;
        ui.password.value = '';
        setStatus(text, text !== '');
        if (text !== '') ui.password.focus();
      },
      layoutChanged(view) {
        placeCanvas(view);
        setPressed(ui.preview, false);
        setHint('');
      },
      previewShown() {
        setPressed(ui.preview, true);
        setHint('Tap where the view should begin');
      },
      pictureChanged() {},
    },
  });
}

// What the gestures do.
function act(action) {
  if (!session || !session.loggedIn) return;
  const ratio = window.devicePixelRatio || 1;
  switch (action.type) {
    case 'click': {
      const p = toView(action.x, action.y);
      if (!insideView(p)) return;
      if (session.previewMode) {
        session.moveTo(previewPick(session.view, session.screen, p.x, p.y));
        return;
      }
      session.click(p.x, p.y);
      break;
    }
    case 'rightclick': {
      const p = toView(action.x, action.y);
      if (insideView(p) && !session.previewMode) session.rightClick(p.x, p.y);
      break;
    }
    case 'dragstart':
    case 'dragmove': {
      const p = toView(action.x, action.y);
      lastDragPoint = p;
      session.mouse(p.x, p.y, MOUSE_LEFT);
      break;
    }
    case 'dragend': {
      const p = Number.isNaN(action.x) ? lastDragPoint : toView(action.x, action.y);
      if (p) session.mouse(p.x, p.y, 0);
      lastDragPoint = null;
      break;
    }
    case 'pan':
      if (session.previewMode) return;
      ui.canvas.style.transform = `translate(${action.dx}px, ${action.dy}px)`;
      break;
    case 'panend': {
      ui.canvas.style.transform = '';
      if (session.previewMode) return;
      const next = panned(session.view, session.device, session.screen,
        action.dx * ratio, action.dy * ratio);
      session.moveTo(next);
      break;
    }
    case 'pinchstart':
      pinchBase = ui.canvas.getBoundingClientRect();
      break;
    case 'pinch': {
      if (session.previewMode || !pinchBase) return;
      // Stretched about the picture's place before the fingers came, not its stretched one.
      const rect = pinchBase;
      const fx = action.fromX - rect.left;
      const fy = action.fromY - rect.top;
      const tx = action.toX - action.fromX + fx * (1 - action.factor);
      const ty = action.toY - action.fromY + fy * (1 - action.factor);
      ui.canvas.style.transform = `translate(${tx}px, ${ty}px) scale(${action.factor})`;
      break;
    }
    case 'pinchend': {
      ui.canvas.style.transform = '';
      pinchBase = null;
      if (session.previewMode) return;
      const from = toShown(action.fromX, action.fromY);
      const to = toShown(action.toX, action.toY);
      session.moveTo(pinched(session.view, session.device, session.screen, action.factor,
        from.x, from.y, to.x, to.y));
      break;
    }
    case 'cancel':
      ui.canvas.style.transform = '';
      pinchBase = null;
      break;
    default:
      break;
  }
}

function runActions(actions) {
  for (const action of actions) act(action);
  clearTimeout(longPressTimer);
  const at = gestures.deadline();
  if (at !== null) {
    longPressTimer = setTimeout(() => runActions(gestures.expire(performance.now())),
      Math.max(0, at - performance.now()));
  }
}

function onPointer(event) {
  if (!session || !session.loggedIn) return;
  if (event.pointerType === 'mouse' && event.button > 0) return;
  event.preventDefault();
  const { pointerId: id, clientX: x, clientY: y, timeStamp: t } = event;
  switch (event.type) {
    case 'pointerdown':
      ui.stage.setPointerCapture(id);
      runActions(gestures.down(id, x, y, t));
      break;
    case 'pointermove':
      runActions(gestures.move(id, x, y, t));
      break;
    case 'pointerup':
      runActions(gestures.up(id, x, y, t));
      break;
    default:
      runActions(gestures.cancel(id));
      break;
  }
}

// Key records of typed text, in typed order.
function sendText(text) {
  if (!session || text === '') return;
  const { records, untyped } = textToKeys(text, controlLatched);
  for (const r of records) session.key(r.vk, r.modifiers);
  if (records.length > 0) releaseControl();
  if (untyped.length > 0 && !untypedNoticeShown) {
    untypedNoticeShown = true;
    showNotice(`“${untyped[0]}” has no key on a US keyboard and is not sent.`);
  }
}

function sendKey(vk, shift = false, control = false) {
  if (!session) return;
  let modifiers = shift ? KEY_SHIFT : 0;
  if (control || controlLatched) modifiers |= KEY_CONTROL;
  session.key(vk, modifiers);
  releaseControl();
}

function releaseControl() {
  if (!controlLatched) return;
  controlLatched = false;
  renderKeys();
}

function takeTyped() {
  const text = ui.typing.value;
  ui.typing.value = '';
  sendText(text);
}

function onTypingKey(event) {
  if (event.isComposing) return;
  const vk = keyForNamedKey(event.key);
  if (vk !== 0) {
    event.preventDefault();
    sendKey(vk, event.shiftKey, event.ctrlKey);
    return;
  }
  if (event.ctrlKey && event.key.length === 1) {
    const { records } = textToKeys(event.key.toLowerCase());
    if (records.length === 1) {
      event.preventDefault();
      sendKey(records[0].vk, event.shiftKey, true);
    }
  }
}

function renderKeys() {
  for (const button of ui.keys.querySelectorAll('button[data-toggle]')) {
    setPressed(button, controlLatched);
  }
}

function buildKeys() {
  for (const key of EXTRA_KEYS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = key.label;
    if (key.name) button.setAttribute('aria-label', key.name);
    if (key.toggle) {
      button.dataset.toggle = key.toggle;
      setPressed(button, false);
    }
    // The typing field keeps the focus, so that the phone's keyboard stays open.
    button.addEventListener('pointerdown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      if (key.toggle) {
        controlLatched = !controlLatched;
        renderKeys();
      } else {
        sendKey(key.vk);
      }
    });
    ui.keys.append(button);
  }
}

function toggleKeyboard() {
  const open = !ui.keys.hidden && document.activeElement === ui.typing;
  if (open) {
    ui.keys.hidden = true;
    ui.typing.blur();
    setPressed(ui.keyboard, false);
    return;
  }
  ui.keys.hidden = false;
  setPressed(ui.keyboard, true);
  ui.typing.focus({ preventScroll: true });
}

function onResize() {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (!session || !session.loggedIn) return;
    const area = deviceArea();
    // The phone's keyboard coming and going changes only the height: the view stays.
    if (document.activeElement === ui.typing && area.width === lastDeviceWidth) return;
    lastDeviceWidth = area.width;
    session.setDevice(area);
    placeCanvas(session.view);
  }, 150);
}

ui.form.addEventListener('submit', connect);
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
  ui.stage.addEventListener(type, onPointer);
}
ui.stage.addEventListener('contextmenu', (e) => e.preventDefault());
// The key row lies over the picture: its touches are the keys', not the picture's.
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
  ui.keys.addEventListener(type, (e) => e.stopPropagation());
}
ui.drag.addEventListener('click', () => {
  gestures.dragMode = !gestures.dragMode;
  setPressed(ui.drag, gestures.dragMode);
});
ui.preview.addEventListener('click', () => {
  if (!session) return;
  if (session.previewMode) {
    session.leavePreview();
    return;
  }
  if (session.requestPreview(performance.now())) setHint('Asking for the whole screen…');
});
for (const button of [ui.drag, ui.preview, ui.disconnect]) {
  button.addEventListener('pointerdown', (e) => {
    if (document.activeElement === ui.typing) e.preventDefault();
  });
}
ui.keyboard.addEventListener('pointerdown', (e) => e.preventDefault());
ui.keyboard.addEventListener('click', toggleKeyboard);
ui.disconnect.addEventListener('click', () => session?.close());
ui.typing.addEventListener('input', (e) => {
  if (!e.isComposing) takeTyped();
});
ui.typing.addEventListener('compositionend', takeTyped);
ui.typing.addEventListener('keydown', onTypingKey);
window.addEventListener('resize', onResize);
window.addEventListener('orientationchange', onResize);
buildKeys();
ui.connect.disabled = false;
setStatus('');
