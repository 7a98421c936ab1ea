#include "platform/qt/qt_stream_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace lumivo {

namespace {

constexpr unsigned kMaxPort = 65535;

// Each frame goes on the wire at once: with Nagle's algorithm a small frame after another waits
// for the peer's delayed acknowledgement (tens of milliseconds). A socket without the option
// still works, only slower, so a failure is not an error.
void SendWithoutDelay(int fd) {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The would-block family becomes the one number the behaviour layer tells apart.
int MapError(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS) return kSocketWouldBlock;
    return error;
}

static_assert(QtStreamSocket::kAnyAddress == INADDR_ANY);

sockaddr_in LocalAddress(uint32_t host, unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Resolves host to an IPv4 address; 0 on success, else an error number.
int Resolve(const std::string& host, unsigned port, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) {
        const int error = (rc == EAI_SYSTEM && errno != 0) ? errno : EHOSTUNREACH;
        if (list) freeaddrinfo(list);
        return error;
    }
    out = *reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    out.sin_port = htons(static_cast<uint16_t>(port));
    freeaddrinfo(list);
    return 0;
}

}  // namespace

std::optional<uint32_t> ParseIPv4Address(const std::string& text) {
    in_addr address{};
    // inet_pton takes only the four dotted decimal parts, no shorthand forms, no spaces.
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

QtStreamSocket::~QtStreamSocket() {
    *m_pAlive = false;
    Close();
}

bool QtStreamSocket::Fail(int error) {
    m_nLastError = MapError(error);
    return false;
}

int QtStreamSocket::FailCount(int error) {
    Fail(error);
    return -1;
}

bool QtStreamSocket::Create(unsigned port) {
    if (m_nFd >= 0 || port > kMaxPort) return Fail(EINVAL);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    SendWithoutDelay(fd);
    if (port != 0) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            const int error = errno;
            ::close(fd);
            return Fail(error);
        }
    }
    const sockaddr_in address = LocalAddress(m_nBindAddress, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    m_nFd = fd;
    m_state = State::kBound;
    m_bSendArmed = false;
    m_bCloseDelivered = false;
    MakeNotifiers();
    return true;
}

bool QtStreamSocket::Listen(int backlog) {
    if (m_nFd < 0) return Fail(EBADF);
    if (m_state != State::kBound) return Fail(EINVAL);
    if (::listen(m_nFd, backlog) != 0) return Fail(errno);
    m_state = State::kListening;
    UpdateNotifiers();
    return true;
}

bool QtStreamSocket::Connect(const std::string& host, unsigned port) {
    if (m_nFd < 0) return Fail(EBADF);
    switch (m_state) {
        case State::kBound:
        case State::kConnectFailed:
            break;
        case State::kConnecting:
            return Fail(EALREADY);
        case State::kConnected:
            return Fail(EISCONN);
        default:
            return Fail(EINVAL);
    }
    if (port > kMaxPort) return Fail(EINVAL);
    sockaddr_in address{};
    if (const int error = Resolve(host, port, address); error != 0) return Fail(error);

    if (::connect(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        m_state = State::kConnected;
        UpdateNotifiers();
        return true;
    }
    const int error = errno;
    if (error == EINPROGRESS || error == EINTR) {  // an interrupted connect goes on by itself
        m_state = State::kConnecting;
        UpdateNotifiers();
        return Fail(EINPROGRESS);
    }
    return Fail(error);
}

bool QtStreamSocket::Accept(IStreamSocket& target) {
    auto* socket = dynamic_cast<QtStreamSocket*>(&target);
    if (socket == nullptr || socket == this || socket->IsValid()) return Fail(EINVAL);
    if (m_nFd < 0) return Fail(EBADF);
    if (m_state != State::kListening) return Fail(EINVAL);
    int fd;
    do {
        fd = ::accept4(m_nFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno);
    socket->Adopt(fd);
    return true;
}

void QtStreamSocket::Adopt(int fd) {
    SendWithoutDelay(fd);
    m_nFd = fd;
    m_state = State::kConnected;
    m_bSendArmed = false;
    m_bCloseDelivered = false;
    MakeNotifiers();
    UpdateNotifiers();
}

int QtStreamSocket::Receive(void* buffer, int count) {
    if (m_nFd < 0) return FailCount(EBADF);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(EINVAL);
    ssize_t got;
    do {
        got = ::recv(m_nFd, buffer, static_cast<size_t>(count), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FailCount(errno);
    return static_cast<int>(got);
}

int QtStreamSocket::Peek(void* buffer, int count) {
    if (m_nFd < 0) return FailCount(EBADF);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(EINVAL);
    ssize_t got;
    do {
        got = ::recv(m_nFd, buffer, static_cast<size_t>(count), MSG_PEEK);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FailCount(errno);
    return static_cast<int>(got);
}

int QtStreamSocket::Send(const void* buffer, int count) {
    if (m_nFd < 0) return FailCount(EBADF);
    if (count < 0 || (count > 0 && buffer == nullptr)) return FailCount(EINVAL);
    ssize_t sent;
    do {
        sent = ::send(m_nFd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const int error = sent < 0 ? errno : 0;
    const bool shortSend = sent >= 0 ? sent < count : MapError(error) == kSocketWouldBlock;
    // A send before the connect has ended counts too: OnSend then follows OnConnect.
    if (shortSend && (m_state == State::kConnected || m_state == State::kConnecting)) {
        m_bSendArmed = true;
        UpdateNotifiers();
    }
    if (sent < 0) return FailCount(error);
    return static_cast<int>(sent);
}

void QtStreamSocket::Close() {
    if (m_nFd < 0) return;
    ReleaseNotifiers();
    ::close(m_nFd);
    m_nFd = -1;
    m_state = State::kNone;
    m_bSendArmed = false;
    m_bCloseDelivered = false;
}

std::string QtStreamSocket::PeerAddress() const {
    if (m_nFd < 0) return {};
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

unsigned QtStreamSocket::LocalPort() const {
    if (m_nFd < 0) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void QtStreamSocket::MakeNotifiers() {
    m_pReadNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read);
    m_pReadNotifier->setEnabled(false);
    QObject::connect(m_pReadNotifier, &QSocketNotifier::activated, m_pReadNotifier,
                     [this] { OnActivated(Event::kReadable); });
    m_pWriteNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Write);
    m_pWriteNotifier->setEnabled(false);
    QObject::connect(m_pWriteNotifier, &QSocketNotifier::activated, m_pWriteNotifier,
                     [this] { OnActivated(Event::kWritable); });
}

void QtStreamSocket::UpdateNotifiers() {
    const bool free = m_nHandlerDepth == 0;
    const bool connected = m_state == State::kConnected;
    if (m_pReadNotifier) {
        m_pReadNotifier->setEnabled(
            free && (m_state == State::kListening || (connected && !m_bCloseDelivered)));
    }
    if (m_pWriteNotifier) {
        m_pWriteNotifier->setEnabled(
            free && (m_state == State::kConnecting || (connected && m_bSendArmed)));
    }
}

void QtStreamSocket::ReleaseNotifiers() {
    for (QSocketNotifier** slot : {&m_pReadNotifier, &m_pWriteNotifier}) {
        QSocketNotifier* notifier = *slot;
        *slot = nullptr;
        if (notifier == nullptr) continue;
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        // Inside a handler one of them may be emitting the signal that led here.
        if (m_nHandlerDepth > 0) {
            notifier->deleteLater();
        } else {
            delete notifier;
        }
    }
}

template <typename Call>
void QtStreamSocket::Deliver(Call call) {
    const std::shared_ptr<bool> alive = m_pAlive;
    ++m_nHandlerDepth;
    UpdateNotifiers();
    if (m_pEvents) call(*m_pEvents);
    if (!*alive) return;  // the handler destroyed this object
    --m_nHandlerDepth;
    UpdateNotifiers();
}

void QtStreamSocket::OnActivated(Event event) {
    if (m_nFd < 0 || m_nHandlerDepth > 0) return;
    if (event == Event::kReadable) {
        if (m_state == State::kListening) {
            Deliver([](ISocketEvents& events) { events.OnAccept(0); });
        } else if (m_state == State::kConnected && !m_bCloseDelivered) {
            OnConnectionReadable();
        }
        return;
    }
    if (m_state == State::kConnecting) {
        OnConnectFinished();
    } else if (m_state == State::kConnected && m_bSendArmed) {
        m_bSendArmed = false;
        Deliver([](ISocketEvents& events) { events.OnSend(0); });
    }
}

void QtStreamSocket::OnConnectionReadable() {
    char byte;
    ssize_t peeked;
    do {
        peeked = ::recv(m_nFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    if (peeked > 0) {
        Deliver([](ISocketEvents& events) { events.OnReceive(0); });
        return;
    }
    const int error = peeked < 0 ? errno : 0;
    if (MapError(error) == kSocketWouldBlock) return;  // woken with nothing there
    m_bCloseDelivered = true;
    Deliver([error](ISocketEvents& events) { events.OnClose(error); });
}

void QtStreamSocket::OnConnectFinished() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_nFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(m_nFd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 &&
            errno == ENOTCONN) {
            return;  // woken before the handshake ended
        }
    }
    m_state = error == 0 ? State::kConnected : State::kConnectFailed;
    if (error != 0) m_nLastError = MapError(error);
    Deliver([error](ISocketEvents& events) { events.OnConnect(error); });
}

}  // namespace lumivo
