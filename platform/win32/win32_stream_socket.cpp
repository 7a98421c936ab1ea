#include "platform/win32/win32_stream_socket.h"

#include <algorithm>

namespace lumivo {

namespace {

constexpr unsigned kMaxPort = 65535;

// Each frame goes on the wire at once: with Nagle's algorithm a small frame after another waits
// for the peer's delayed acknowledgement (tens of milliseconds). A socket without the option
// still works, only slower, so a failure is not an error.
void SendWithoutDelay(SOCKET socket) {
    const BOOL on = TRUE;
    (void)setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
}
// The sockets' message numbers: a block of the range Windows leaves to applications (WM_APP
// up to 0xBFFF), used round-robin so that a number comes back only after thousands of others.
constexpr UINT kFirstMessage = WM_APP + 0x100;
constexpr UINT kLastMessage = 0xBFFF;
constexpr long kAllEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
constexpr long kLook = 0;  // a wake of our own: look at the socket again

sockaddr_in AnyAddress(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// Resolves host to an IPv4 address; 0 on success, else a Winsock error number.
int Resolve(const std::string& host, unsigned port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<u_short>(port));
    const unsigned long dotted = inet_addr(host.c_str());
    // inet_addr answers INADDR_NONE both for garbage and for the broadcast address itself.
    if (dotted != INADDR_NONE || host == "255.255.255.255") {
        out.sin_addr.s_addr = dotted;
        return 0;
    }
    const hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        const int error = WSAGetLastError();
        return error != 0 ? error : WSAHOST_NOT_FOUND;
    }
    std::copy_n(entry->h_addr_list[0], sizeof out.sin_addr, reinterpret_cast<char*>(&out.sin_addr));
    return 0;
}

// Whether select() sees the socket readable (or failed) now: for a listener, a connection
// waits to be accepted.
bool ReadableNow(SOCKET socket) {
    fd_set read, failed;
    FD_ZERO(&read);
    FD_ZERO(&failed);
    FD_SET(socket, &read);
    FD_SET(socket, &failed);
    timeval now{};
    return select(0, &read, nullptr, &failed, &now) != 0;
}

}  // namespace

// ---- the hub ----

Win32SocketHub::Win32SocketHub()
    : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
          return Route(message, wParam, lParam);
      }),
      m_nNext(kFirstMessage) {}

UINT Win32SocketHub::Register(Win32StreamSocket* socket) {
    for (UINT tried = 0; tried <= kLastMessage - kFirstMessage; ++tried) {
        const UINT message = m_nNext;
        m_nNext = m_nNext == kLastMessage ? kFirstMessage : m_nNext + 1;
        if (m_mSockets.emplace(message, socket).second) return message;
    }
    return 0;
}

void Win32SocketHub::Unregister(UINT message) {
    m_mSockets.erase(message);
}

bool Win32SocketHub::Route(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message < kFirstMessage || message > kLastMessage) return false;
    const auto it = m_mSockets.find(message);
    if (it != m_mSockets.end()) it->second->OnMessage(wParam, lParam);
    if (m_fnAfter) m_fnAfter();
    return true;
}

// ---- the socket ----

Win32StreamSocket::~Win32StreamSocket() {
    *m_pAlive = false;
    Close();
}

bool Win32StreamSocket::Fail(int error) {
    m_nLastError = error;
    return false;
}

int Win32StreamSocket::FailCount(int error) {
    Fail(error);
    return -1;
}

bool Win32StreamSocket::Select() {
    m_nMessage = m_hub.Register(this);
    if (m_nMessage == 0) return Fail(WSAENOBUFS);
    if (WSAAsyncSelect(m_socket, m_hub.Window(), m_nMessage, kAllEvents) != 0) {
        return Fail(WSAGetLastError());
    }
    return true;
}

bool Win32StreamSocket::Create(unsigned port) {
    if (IsValid() || port > kMaxPort || !m_hub.IsValid()) return Fail(WSAEINVAL);
    const SOCKET fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fresh == INVALID_SOCKET) return Fail(WSAGetLastError());
    SendWithoutDelay(fresh);
    const sockaddr_in address = AnyAddress(port);
    if (bind(fresh, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        closesocket(fresh);
        return Fail(error);
    }
    m_socket = fresh;
    m_state = State::kBound;
    if (!Select()) {
        const int error = m_nLastError;
        Close();
        return Fail(error);
    }
    return true;
}

bool Win32StreamSocket::Listen(int backlog) {
    if (!IsValid()) return Fail(WSAENOTSOCK);
    if (m_state != State::kBound) return Fail(WSAEINVAL);
    if (listen(m_socket, backlog) != 0) return Fail(WSAGetLastError());
    m_state = State::kListening;
    return true;
}

bool Win32StreamSocket::Connect(const std::string& host, unsigned port) {
    if (!IsValid()) return Fail(WSAENOTSOCK);
    switch (m_state) {
        case State::kBound:
        case State::kConnectFailed:
            break;
        case State::kConnecting:
            return Fail(WSAEALREADY);
        case State::kConnected:
            return Fail(WSAEISCONN);
        default:
            return Fail(WSAEINVAL);
    }
    if (port > kMaxPort) return Fail(WSAEINVAL);
    sockaddr_in address{};
    if (const int error = Resolve(host, port, address); error != 0) return Fail(error);
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        m_state = State::kConnected;
        return true;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) m_state = State::kConnecting;
    return Fail(error);
}

bool Win32StreamSocket::Accept(IStreamSocket& target) {
    auto* socket = dynamic_cast<Win32StreamSocket*>(&target);
    if (socket == nullptr || socket == this || socket->IsValid() || &socket->m_hub != &m_hub) {
        return Fail(WSAEINVAL);
    }
    if (!IsValid()) return Fail(WSAENOTSOCK);
    if (m_state != State::kListening) return Fail(WSAEINVAL);
    const SOCKET accepted = accept(m_socket, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return Fail(WSAGetLastError());
    if (!socket->Adopt(accepted)) return Fail(socket->GetLastError());
    return true;
}

bool Win32StreamSocket::Adopt(SOCKET socket) {
    // The accepted socket inherits the listener's selection; Select gives it its own message.
    m_socket = socket;
    m_state = State::kConnected;
    SendWithoutDelay(socket);
    if (!Select()) {
        const int error = m_nLastError;
        Close();  // the connection is dropped: nobody could be told of its data
        return Fail(error);
    }
    PostWake();
    return true;
}

int Win32StreamSocket::Receive(void* buffer, int count) {
    if (!IsValid()) return FailCount(WSAENOTSOCK);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(WSAEINVAL);
    const int got = recv(m_socket, static_cast<char*>(buffer), count, 0);
    if (got == SOCKET_ERROR) return FailCount(WSAGetLastError());
    return got;
}

int Win32StreamSocket::Peek(void* buffer, int count) {
    if (!IsValid()) return FailCount(WSAENOTSOCK);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(WSAEINVAL);
    const int got = recv(m_socket, static_cast<char*>(buffer), count, MSG_PEEK);
    if (got == SOCKET_ERROR) return FailCount(WSAGetLastError());
    return got;
}

int Win32StreamSocket::Send(const void* buffer, int count) {
    if (!IsValid()) return FailCount(WSAENOTSOCK);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(WSAEINVAL);
    // Winsock announces FD_WRITE only after a send that would block, so a short send goes on
    // offering the rest until the transport has taken it all or says it would block.
    const char* bytes = static_cast<const char*>(buffer);
    int taken = 0;
    while (taken < count) {
        const int sent = send(m_socket, bytes + taken, count - taken, 0);
        if (sent > 0) {
            taken += sent;
            continue;
        }
        int error = sent == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
        // Before its connect has ended a socket is not connected yet: that, too, is "later".
        if (error == WSAENOTCONN && m_state == State::kConnecting) error = WSAEWOULDBLOCK;
        if (error == WSAEWOULDBLOCK &&
            (m_state == State::kConnected || m_state == State::kConnecting)) {
            m_bSendArmed = true;  // while connecting, OnSend follows OnConnect
        }
        if (taken > 0) break;  // the error shows again on the next call
        return FailCount(error);
    }
    return taken;
}

void Win32StreamSocket::Close() {
    if (!IsValid()) return;
    if (m_nMessage != 0) m_hub.Unregister(m_nMessage);
    closesocket(m_socket);  // also ends the selection
    m_socket = INVALID_SOCKET;
    m_nMessage = 0;
    m_state = State::kNone;
    m_bSendArmed = false;
    m_bCloseDelivered = false;
    m_bPeerClosed = false;
    m_nPeerCloseError = 0;
    m_nHeldEvents = 0;
    m_nHeldConnectError = 0;
}

std::string Win32StreamSocket::PeerAddress() const {
    if (!IsValid()) return {};
    sockaddr_in address{};
    int length = sizeof address;
    if (getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return {};
    }
    const char* text = inet_ntoa(address.sin_addr);
    return text ? text : "";
}

unsigned Win32StreamSocket::LocalPort() const {
    if (!IsValid()) return 0;
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void Win32StreamSocket::PostWake() {
    PostMessageA(m_hub.Window(), m_nMessage, static_cast<WPARAM>(m_socket),
                 WSAMAKESELECTREPLY(kLook, 0));
}

void Win32StreamSocket::OnMessage(WPARAM wParam, LPARAM lParam) {
    // A message of the socket this number belonged to before (same number, other handle).
    if (!IsValid() || static_cast<SOCKET>(wParam) != m_socket) return;
    Wake(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
}

template <typename Call>
void Win32StreamSocket::Deliver(Call call) {
    const std::shared_ptr<bool> alive = m_pAlive;
    ++m_nHandlerDepth;
    if (m_pEvents) call(*m_pEvents);
    if (!*alive) return;  // the handler destroyed this object
    if (--m_nHandlerDepth > 0 || !IsValid()) return;
    // What came meanwhile, and one more look, from the message loop.
    if (m_nHeldEvents & FD_CONNECT) {
        PostMessageA(m_hub.Window(), m_nMessage, static_cast<WPARAM>(m_socket),
                     WSAMAKESELECTREPLY(FD_CONNECT, m_nHeldConnectError));
    }
    if (m_nHeldEvents & FD_WRITE) {
        PostMessageA(m_hub.Window(), m_nMessage, static_cast<WPARAM>(m_socket),
                     WSAMAKESELECTREPLY(FD_WRITE, 0));
    }
    m_nHeldEvents = 0;
    PostWake();
}

void Win32StreamSocket::Wake(long event, int error) {
    if (event & FD_CLOSE) {
        // Kept for when the bytes before the end are read: the socket's own error may be gone
        // by then (Wine reads it to make this message).
        m_bPeerClosed = true;
        m_nPeerCloseError = error;
    }
    if (m_nHandlerDepth > 0) {
        // Held back until the running handler returns (Deliver then posts a look).
        m_nHeldEvents |= event & (FD_CONNECT | FD_WRITE);
        if (event & FD_CONNECT) m_nHeldConnectError = error;
        return;
    }
    switch (m_state) {
        case State::kListening:
            if (ReadableNow(m_socket)) Deliver([](ISocketEvents& events) { events.OnAccept(0); });
            return;
        case State::kConnecting:
            if ((event & FD_CONNECT) == 0) return;
            m_state = error == 0 ? State::kConnected : State::kConnectFailed;
            if (error != 0) {
                m_nLastError = error;
                m_bSendArmed = false;
            } else if (m_bSendArmed) {
                m_nHeldEvents |= FD_WRITE;  // posted after OnConnect, so OnSend follows it
            }
            Deliver([error](ISocketEvents& events) { events.OnConnect(error); });
            return;
        case State::kConnected:
            if ((event & FD_WRITE) && m_bSendArmed) {
                m_bSendArmed = false;
                Deliver([](ISocketEvents& events) { events.OnSend(0); });
                return;
            }
            if (event & FD_WRITE) return;  // writable, but no short send waits for it
            WakeConnection();
            return;
        default:
            return;
    }
}

void Win32StreamSocket::WakeConnection() {
    if (m_bCloseDelivered) return;
    char byte;
    const int peeked = recv(m_socket, &byte, 1, MSG_PEEK);
    if (peeked > 0) {
        Deliver([](ISocketEvents& events) { events.OnReceive(0); });
        return;
    }
    int error = 0;
    if (peeked == 0) {
        // End of stream; FD_CLOSE tells whether it was orderly or a reset, and always comes.
        if (!m_bPeerClosed) return;
        error = m_nPeerCloseError;
    } else {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return;  // woken with nothing there
    }
    m_bCloseDelivered = true;
    Deliver([error](ISocketEvents& events) { events.OnClose(error); });
}

}  // namespace lumivo
