#!/usr/bin/env python3
"""Encrypted connections between the real headless programs and scripted peers.

Usage: tls_programs_test.py SERVER CLIENT [unittest arguments, e.g. a test name]

The server runs with a picture as its screen in a home of its own on a free loopback port;
scripted peers speak TLS through Python's ssl module, and the client (LumivoMobile --headless)
meets scripted servers. Every wait is for an event, bounded so that a loaded sanitizer run on
two cores still makes it.
"""
import hashlib
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = os.path.join(ROOT, "resources", "demo-screen.png")
SERVER = CLIENT = None
PASSWORD = "tls-test-secret"
WAIT = 30.0  # seconds any expected event may take on a loaded machine
# Message types of the framed protocol.
INITIALIZATION, REQUEST_PREVIEW, SERVER_REPLY, BLOCK, PREVIEW, DROP = 0, 2, 6, 7, 8, 9
CONFIG_PORT_OFFSET = 28  # the listener port in svconfig.cfg, int32 little-endian
FINGERPRINT_LINE = "Certificate fingerprint (SHA-256): "


def frame(kind, payload=b""):
    return struct.pack("<ii", kind, len(payload)) + payload


def login_payload(password=PASSWORD):
    # Digest, then region x, y, width, height, view width, height, sequence, flags.
    settings = struct.pack("<iiiiiiHH", 0, 0, 480, 360, 240, 180, 1, 0)
    return hashlib.md5(password.encode()).digest() + settings


def recv_exactly(sock, count):
    data = b""
    while len(data) < count:
        part = sock.recv(count - len(data))
        if not part:
            raise ConnectionError("closed")
        data += part
    return data


def read_frame(sock):
    kind, length = struct.unpack("<ii", recv_exactly(sock, 8))
    return kind, recv_exactly(sock, length)


def fingerprint_of(der):
    return ":".join("%02X" % b for b in hashlib.sha256(der).digest())


def free_port():
    """A free port below the range of outgoing connections' ports (scripts/free-port)."""
    return int(subprocess.check_output([os.path.join(ROOT, "scripts", "free-port")], text=True))


def client_context(maximum=ssl.TLSVersion.TLSv1_3, minimum=ssl.TLSVersion.TLSv1_2):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # the test compares the fingerprint itself
    context.minimum_version = minimum
    context.maximum_version = maximum
    return context


def handshake_over(sock, context, record=None):
    """A client handshake through memory buffers over the plain socket, which stays usable
    for raw bytes afterwards; raises ssl.SSLError when the server refuses it. What the client
    sends is added to record when one is given."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    session = context.wrap_bio(incoming, outgoing)
    sock.settimeout(WAIT)

    def send():
        data = outgoing.read()
        if record is not None:
            record.extend(data)
        sock.sendall(data)

    while True:
        try:
            session.do_handshake()
            break
        except ssl.SSLWantReadError:
            send()
            data = sock.recv(65536)
            if not data:
                raise ssl.SSLError("closed in the handshake")
            incoming.write(data)
    send()
    session.incoming_bio = incoming
    session.outgoing_bytes = outgoing.read
    return session


def closed_within(sock, seconds):
    """True when the peer closes (or resets) the connection within seconds."""
    sock.settimeout(seconds)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except (ConnectionError, OSError):
        return True
    return False


def wait_for(condition, what, seconds=WAIT):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("waited %.0f s for %s" % (seconds, what))
        time.sleep(0.02)


class Home:
    """A home directory of its own for one program's settings."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="lumivo-tls-")
        self.env = dict(os.environ, HOME=self.path, XDG_CONFIG_HOME=self.path)
        self.env.pop("DISPLAY", None)
        self.settings = os.path.join(self.path, "lumivo")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Server:
    def __init__(self, *options, env=None):
        self.home = Home()
        self.home.env.update(env or {})
        subprocess.run([SERVER, "--store-password"], input=PASSWORD + "\n", env=self.home.env,
                       check=True, capture_output=True, text=True, timeout=WAIT)
        self.port = free_port()
        with open(os.path.join(self.home.settings, "svconfig.cfg"), "r+b") as f:
            f.seek(CONFIG_PORT_OFFSET)
            f.write(struct.pack("<i", self.port))
        self.options = list(options)
        self._start()

    def _start(self):
        self.process = subprocess.Popen(
            [SERVER, "--headless", "--screen", SCREEN, "--input", "log"] + self.options,
            env=self.home.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._collect, daemon=True)
        self.reader.start()
        wait_for(lambda: "Listening." in self.lines or self.process.poll() is not None,
                 "the server to listen")
        if self.process.poll() is not None:
            raise AssertionError("the server ended: %s" % self.lines)

    def restart(self):
        """Ends the server in order and starts it again in the same home."""
        self.process.send_signal(signal.SIGTERM)
        assert self.process.wait(WAIT) == 0, self.lines
        self.reader.join(WAIT)
        self.process.stdout.close()
        self._start()

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def fingerprint(self):
        for line in self.lines:
            if line.startswith(FINGERPRINT_LINE):
                return line[len(FINGERPRINT_LINE):]
        return None

    def saw(self, text):
        return any(text in line for line in self.lines)

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def connect_tls(self, context=None):
        return (context or client_context()).wrap_socket(self.connect())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(WAIT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.reader.join(WAIT)
            self.process.stdout.close()
            self.home.remove()
        return self.process.returncode


class LoggedIn:
    """A client logged in over TLS that asks for previews one after another."""

    def __init__(self, server):
        self.sock = server.connect_tls()
        self.sock.sendall(frame(INITIALIZATION, login_payload()))
        kind, _ = read_frame(self.sock)
        assert kind == SERVER_REPLY, kind

    def still_served(self):
        """One more preview answered: the session stands."""
        try:
            self.sock.sendall(frame(REQUEST_PREVIEW))
            while read_frame(self.sock)[0] != PREVIEW:
                pass
            return True
        except (OSError, ConnectionError):
            return False


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.server = None

    def tearDown(self):
        if self.server:
            self.assertEqual(self.server.stop(), 0, self.server.lines)

    def test_tls13_login_gets_reply_and_blocks_with_the_printed_certificate(self):
        self.server = Server()
        sock = self.server.connect_tls()
        self.assertEqual(sock.version(), "TLSv1.3")
        printed = self.server.fingerprint()
        self.assertRegex(printed or "", r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertEqual(fingerprint_of(sock.getpeercert(binary_form=True)), printed)
        sock.sendall(frame(INITIALIZATION, login_payload()))
        self.assertEqual(read_frame(sock)[0], SERVER_REPLY)
        kinds = [read_frame(sock)[0] for _ in range(3)]
        self.assertEqual(kinds, [BLOCK] * 3)
        sock.close()

    def test_identity_is_kept_and_the_key_private(self):
        self.server = Server()
        first = self.server.fingerprint()
        key = os.path.join(self.server.home.settings, "svkey.pem")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        self.server.restart()
        self.assertEqual(self.server.fingerprint(), first)  # the same identity again
        # A key others may read is no secret: the server refuses it and serves no TLS.
        os.chmod(key, 0o640)
        self.server.restart()
        self.assertIsNone(self.server.fingerprint())
        self.assertTrue(self.server.saw("svkey.pem refused (readable by others)"),
                        self.server.lines)
        with self.assertRaises((ssl.SSLError, OSError)):
            self.server.connect_tls()
        wait_for(lambda: self.server.saw("encrypted connection failed"), "the refusal's report")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o640)  # left as it was

    def test_plaintext_served_by_default_and_refused_when_required(self):
        self.server = Server()
        plain = self.server.connect()
        plain.sendall(frame(INITIALIZATION, login_payload()))
        self.assertEqual(read_frame(plain)[0], SERVER_REPLY)
        plain.close()
        self.assertEqual(self.server.stop(), 0)

        self.server = Server("--require-encryption")
        plain = self.server.connect()
        plain.sendall(frame(INITIALIZATION, login_payload()))
        kind, text = read_frame(plain)
        self.assertEqual((kind, text), (DROP, b"This server requires an encrypted connection.\0"))
        self.assertTrue(closed_within(plain, WAIT))
        encrypted = LoggedIn(self.server)
        self.assertTrue(encrypted.still_served())

    def test_https_page_and_wss_frames_on_the_same_port(self):
        self.server = Server()
        host = "127.0.0.1:%d" % self.server.port
        page = self.server.connect_tls()
        page.sendall(("GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            part = page.recv(65536)
            self.assertTrue(part, head)
            head += part
        self.assertTrue(head.startswith(b"HTTP/1.1 200"), head[:200])
        page.close()

        sock = self.server.connect_tls()
        key = "dGhlIHNhbXBsZSBub25jZQ=="
        sock.sendall(("GET /socket HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                      "Sec-WebSocket-Version: 13\r\nOrigin: https://%s\r\n\r\n"
                      % (host, key, host)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += sock.recv(1)
        self.assertTrue(answer.startswith(b"HTTP/1.1 101"), answer)
        # The login in one masked binary message; the reply comes back in binary messages.
        login = frame(INITIALIZATION, login_payload())
        mask = b"\x11\x22\x33\x44"
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(login))
        sock.sendall(bytes([0x82, 0x80 | len(login)]) + mask + masked)
        first, length = recv_exactly(sock, 2)
        self.assertEqual(first, 0x82)
        if length == 126:
            length = struct.unpack(">H", recv_exactly(sock, 2))[0]
        message = recv_exactly(sock, length)
        self.assertEqual(struct.unpack("<i", message[:4])[0], SERVER_REPLY)
        sock.close()

    def test_replayed_encrypted_login_gets_nothing(self):
        self.server = Server()
        # A login over TLS, with every byte the client sent recorded as an eavesdropper would.
        sock = self.server.connect()
        sent = bytearray()
        session = handshake_over(sock, client_context(), sent)
        session.write(frame(INITIALIZATION, login_payload()))
        login = session.outgoing_bytes()
        sent.extend(login)
        sock.sendall(login)
        incoming = session.incoming_bio
        while True:
            try:
                kind, _ = struct.unpack("<ii", session.read(8))
                break
            except ssl.SSLWantReadError:
                incoming.write(sock.recv(65536))
        self.assertEqual(kind, SERVER_REPLY)
        sock.close()
        # The same bytes again on a new connection: no reply, and the connection ends.
        before = len(self.server.lines)
        replay = self.server.connect()
        replay.sendall(bytes(sent))
        replay.settimeout(WAIT)
        received = b""
        try:
            while True:
                data = replay.recv(65536)
                if not data:
                    break
                received += data
        except (ConnectionError, OSError):
            pass
        replay.close()
        wait_for(lambda: any("encrypted connection failed" in line
                             for line in self.server.lines[before:]), "the replay's report")
        # What came back is the new handshake's first flight and an alert (TLS records), never
        # a frame in the clear; the session the replay was after was never started.
        self.assertEqual(received[:1], b"\x16")
        self.assertNotIn(struct.pack("<ii", SERVER_REPLY, 16), received)
        self.last_replay_report = [line for line in self.server.lines[before:] if "failed" in line]
        print("replayed %d bytes of an encrypted login: %s" % (len(sent), self.last_replay_report),
              file=sys.stderr)

    def test_hostile_peers_end_only_their_connection(self):
        # A short login time, so that the stalled handshake ends within the test's wait.
        self.server = Server(env={"LUMIVO_TEST_NEWCOMER_LOGIN_MS": "2000"})
        client = LoggedIn(self.server)

        def garbage(sock):
            sock.sendall(b"\x16GET / HTTP/1.1\r\n\r\n")

        def huge_record(sock):
            sock.sendall(b"\x16\x03\x01\xff\xff" + b"\x01" * 16)

        def stalled(sock):
            sock.sendall(b"\x16\x03\x01\x00\x40\x01\x00")

        def close_mid_record(sock):
            sock.sendall(b"\x16\x03\x01\x00\x40\x01\x00")
            sock.shutdown(socket.SHUT_WR)

        def old_version(sock):
            with self.assertRaises(ssl.SSLError):
                handshake_over(sock, client_context(maximum=ssl.TLSVersion.TLSv1_2))

        def renegotiation(sock):
            # After a whole handshake, a new ClientHello in the clear, as a renegotiation
            # starts.
            handshake_over(sock, client_context())
            hello_in, hello_out = ssl.MemoryBIO(), ssl.MemoryBIO()
            second = client_context().wrap_bio(hello_in, hello_out)
            with self.assertRaises(ssl.SSLWantReadError):
                second.do_handshake()
            sock.sendall(hello_out.read())

        def client_certificate(sock):
            # A client that offers a certificate: never asked for, and the login alone counts.
            context = client_context()
            context.load_cert_chain(*self.other_identity())
            tls = context.wrap_socket(sock)
            tls.sendall(frame(INITIALIZATION, login_payload("wrong password")))
            self.assertEqual(read_frame(tls)[0], DROP)
            return tls

        cases = [("garbage after the first byte", garbage, "encrypted connection failed"),
                 ("record of a huge length", huge_record, "encrypted connection failed"),
                 ("stalled handshake", stalled, "no login within"),
                 ("close in the middle of a record", close_mid_record, "during the handshake"),
                 ("old protocol version", old_version, "encrypted connection failed"),
                 ("renegotiation", renegotiation, "encrypted connection failed"),
                 ("client certificate", client_certificate, "invalid password")]
        for name, attack, report in cases:
            with self.subTest(name):
                before = len(self.server.lines)
                sock = self.server.connect()
                sock = attack(sock) or sock
                self.assertTrue(closed_within(sock, WAIT), name)
                sock.close()
                wait_for(lambda: any(report in line for line in self.server.lines[before:]),
                         "the report of " + name)
                self.assertTrue(client.still_served(), name)
        self.assertEqual(self.server.lines.count("Disconnected."), 0, self.server.lines)

    _identity = None

    def other_identity(self):
        """A certificate and key of another server, made once for the run."""
        if ServerTest._identity is None:
            folder = tempfile.mkdtemp(prefix="lumivo-tls-other-")
            ServerTest._identity = make_identity(folder)
        return ServerTest._identity


def make_identity(folder):
    certificate = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=another", "-days", "2",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True,
                   timeout=WAIT)
    return certificate, key


class ScriptedServer:
    """A listener on a free loopback port that records every byte each connection sends; with
    an identity it speaks TLS first and records only what comes after the handshake."""

    def __init__(self, identity=None, quiet=1.0):
        self.quiet = quiet  # a plain listener closes once the peer is quiet this long
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.context = None
        self.identity = identity
        if identity:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*identity)
        self.received = b""
        self.handshakes = 0
        self.done = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        sock, _ = self.listener.accept()
        sock.settimeout(WAIT)
        try:
            if self.context:
                sock = self.context.wrap_socket(sock, server_side=True)
                self.handshakes += 1
            while True:
                try:
                    data = sock.recv(65536)
                except socket.timeout:
                    break
                if not data:
                    break
                self.received += data
                if not self.context:
                    sock.settimeout(self.quiet)
        except (OSError, ssl.SSLError):
            pass
        finally:
            sock.close()
            self.done.set()

    def close(self):
        self.listener.close()


class Client:
    def __init__(self):
        self.home = Home()

    def store(self, port):
        subprocess.run([CLIENT, "--store-settings"], input="127.0.0.1\n%d\n%s\n" % (port, PASSWORD),
                       env=self.home.env, check=True, capture_output=True, text=True,
                       timeout=WAIT)

    def known(self):
        path = os.path.join(self.home.settings, "clknown.txt")
        return open(path).read() if os.path.exists(path) else ""

    def run_until_snapshot(self, *options):
        """Runs the headless client until its first repaint, then quits; returns its output."""
        snapshot = os.path.join(self.home.path, "view.png")
        process = subprocess.Popen([CLIENT, "--headless", "--snapshot", snapshot] + list(options),
                                   env=self.home.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            wait_for(lambda: os.path.exists(snapshot) or process.poll() is not None,
                     "the client's first repaint")
            painted = os.path.exists(snapshot)
            output, _ = process.communicate("quit\n", timeout=WAIT)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return painted, output

    def run_until_end(self, *options):
        """Runs the headless client until a text ends it; returns exit code and output."""
        result = subprocess.run([CLIENT, "--headless"] + list(options), env=self.home.env,
                                input="", capture_output=True, text=True, timeout=WAIT * 2)
        return result.returncode, result.stdout


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.client = Client()

    def tearDown(self):
        self.client.home.remove()

    def pin(self, port, fingerprint):
        os.makedirs(self.client.home.settings, mode=0o700, exist_ok=True)
        path = os.path.join(self.client.home.settings, "clknown.txt")
        with open(path, "w") as f:
            f.write("127.0.0.1 %d %s\n" % (port, fingerprint))
        os.chmod(path, 0o600)

    def test_pins_on_first_use_and_connects_again_with_the_pin(self):
        server = Server()
        try:
            self.client.store(server.port)
            painted, output = self.client.run_until_snapshot("--encrypt")
            self.assertTrue(painted, output)
            fingerprint = server.fingerprint()
            self.assertIn(fingerprint, output)
            self.assertIn("127.0.0.1 %d %s" % (server.port, fingerprint), self.client.known())
            self.assertEqual(os.stat(os.path.join(self.client.home.settings, "clknown.txt"))
                             .st_mode & 0o777, 0o600)
            # Again, without the option: the pinned server is spoken to with TLS, silently.
            painted, output = self.client.run_until_snapshot()
            self.assertTrue(painted, output)
            self.assertNotIn("First connection", output)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_changed_certificate_is_refused_before_the_login(self):
        impostor = ScriptedServer(make_identity(tempfile.mkdtemp(prefix="lumivo-tls-imp-")))
        try:
            pinned = ":".join(["AB"] * 32)
            self.pin(impostor.port, pinned)
            self.client.store(impostor.port)
            code, output = self.client.run_until_end()
            self.assertTrue(impostor.done.wait(WAIT))
            self.assertEqual(impostor.handshakes, 1)
            self.assertEqual(impostor.received, b"")  # not one byte of the login
            self.assertEqual(code, 1)
            with open(impostor.identity[0]) as f:
                presented = fingerprint_of(ssl.PEM_cert_to_DER_cert(f.read()))
            for part in ("has changed", pinned, presented, "clknown.txt"):
                self.assertIn(part, output)
        finally:
            impostor.close()

    def test_pinned_server_is_never_spoken_to_in_plaintext(self):
        plain = ScriptedServer()
        try:
            self.pin(plain.port, ":".join(["CD"] * 32))
            self.client.store(plain.port)
            code, output = self.client.run_until_end()  # no --encrypt
            self.assertTrue(plain.done.wait(WAIT))
            self.assertEqual(code, 1, output)
            # What came is a TLS handshake record, and the password's digest never.
            self.assertEqual(plain.received[:1], b"\x16")
            self.assertNotIn(hashlib.md5(PASSWORD.encode()).digest(), plain.received)
            self.assertIn("Encrypted connection", output)
        finally:
            plain.close()


if __name__ == "__main__":
    SERVER, CLIENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
