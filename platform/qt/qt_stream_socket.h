// Stream sockets on Qt's event loop: raw non-blocking IPv4 TCP sockets watched by
// QSocketNotifier. A QCoreApplication must exist before the first socket is created, and every
// call runs on its thread.
//
// How the notifications are tamed:
// - While one of a socket's handlers runs (also inside a nested event loop it spins), that
//   socket's notifiers are off; they come back on when the handler returns, for whatever socket
//   the object then holds, and not at all when the handler destroyed the object.
// - A readable connection gives OnReceive, again after every handler that leaves bytes unread;
//   once only end of stream (or a reset) is left, it gives OnClose once and nothing more.
// - A listener's readable socket gives OnAccept; a connect under way gives one OnConnect with
//   the result (a failed connect gives nothing after that); a Send that took fewer bytes than
//   offered arms one OnSend for when the socket can take bytes again.
// Error numbers are errno values, except that EAGAIN, EWOULDBLOCK and EINPROGRESS are reported
// as kSocketWouldBlock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/stream_socket.h"

class QSocketNotifier;

namespace lumivo {

// Dotted IPv4 address text ("127.0.0.1") as an address in host byte order; nothing when the
// text is not exactly such an address.
[[nodiscard]] std::optional<uint32_t> ParseIPv4Address(const std::string& text);

class QtStreamSocket final : public IStreamSocket {
  public:
    // Every local address (INADDR_ANY), where Create binds unless told otherwise.
    static constexpr uint32_t kAnyAddress = 0;

    QtStreamSocket() = default;
    // A socket whose Create binds to bindAddress (IPv4, host byte order) instead of every local
    // address; sockets that only connect or are accepted into are not affected.
    explicit QtStreamSocket(uint32_t bindAddress) : m_nBindAddress(bindAddress) {}
    // Releases a socket still held, without notification; safe from inside its own handler.
    ~QtStreamSocket() override;
    QtStreamSocket(const QtStreamSocket&) = delete;
    QtStreamSocket& operator=(const QtStreamSocket&) = delete;

    void SetEvents(ISocketEvents* events) override { m_pEvents = events; }
    // Binds the bind address (every local address unless constructed with one) at port (0:
    // any free port). A named port sets SO_REUSEADDR first, so that a
    // restarted server can listen while its old connections linger. Ports above 65535 fail
    // with EINVAL. Every socket, accepted ones too, sends without delay (TCP_NODELAY): a frame
    // never waits for the acknowledgement of the one before it.
    bool Create(unsigned port) override;
    bool Listen(int backlog) override;
    // Resolves host as a dotted address or an IPv4 host name (blocking, like the resolver of
    // any socket library); a name that does not resolve fails with EHOSTUNREACH.
    bool Connect(const std::string& host, unsigned port) override;
    // target must be a QtStreamSocket that holds no socket; EINVAL otherwise.
    bool Accept(IStreamSocket& target) override;
    int Receive(void* buffer, int count) override;
    int Send(const void* buffer, int count) override;
    void Close() override;
    [[nodiscard]] bool IsValid() const override { return m_nFd >= 0; }
    [[nodiscard]] int GetLastError() const override { return m_nLastError; }
    // Dotted IPv4 address of the peer; empty when not connected.
    [[nodiscard]] std::string PeerAddress() const override;

    // The local port the socket is bound to (0 when none is held); tells the port that
    // Create(0) picked.
    [[nodiscard]] unsigned LocalPort() const;
    // The socket held, -1 for none: for reading options that the interface does not cover.
    [[nodiscard]] int Descriptor() const { return m_nFd; }

  private:
    enum class State { kNone, kBound, kListening, kConnecting, kConnected, kConnectFailed };
    enum class Event { kReadable, kWritable };

    // Takes over fd as a connected socket; notifiers follow.
    void Adopt(int fd);
    // Makes both notifiers for the held fd, both off; UpdateNotifiers turns them on.
    void MakeNotifiers();
    // Turns each notifier on or off as the state asks, all off while a handler runs.
    void UpdateNotifiers();
    void ReleaseNotifiers();
    // Runs on a notifier's activation: works out which notification is due, updates the
    // state, then runs the handler with the notifiers off.
    void OnActivated(Event event);
    // What a readable connection means: OnReceive, OnClose, or nothing (a spurious wake).
    void OnConnectionReadable();
    void OnConnectFinished();
    // Runs one handler call with this socket's notifiers held back; afterwards switches them
    // back on unless the handler destroyed the object.
    template <typename Call>
    void Deliver(Call call);
    // Record error as the last error; the results of failed bool and count calls.
    bool Fail(int error);
    int FailCount(int error);

    ISocketEvents* m_pEvents = nullptr;
    uint32_t m_nBindAddress = kAnyAddress;
    int m_nFd = -1;
    State m_state = State::kNone;
    int m_nLastError = 0;
    int m_nHandlerDepth = 0;    // handlers of this socket now running
    bool m_bSendArmed = false;  // a short Send waits for OnSend
    bool m_bCloseDelivered = false;
    QSocketNotifier* m_pReadNotifier = nullptr;
    QSocketNotifier* m_pWriteNotifier = nullptr;
    // Cleared by the destructor; lets a delivery see that its handler destroyed the object.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

// The words for a POSIX error number that a socket call or a connect can end with; empty for
// one that no socket call gives.
[[nodiscard]] std::string DescribeSocketError(int error);

class QtSocketFactory final : public ISocketFactory {
  public:
    QtSocketFactory() = default;
    // Its sockets bind to bindAddress (IPv4, host byte order): a listener made from it accepts
    // connections to that one address only.
    explicit QtSocketFactory(uint32_t bindAddress) : m_nBindAddress(bindAddress) {}

    std::unique_ptr<IStreamSocket> NewSocket() override {
        return std::make_unique<QtStreamSocket>(m_nBindAddress);
    }
    [[nodiscard]] std::string DescribeError(int error) const override {
        return DescribeSocketError(error);
    }
    // From the interfaces that are up (getifaddrs).
    [[nodiscard]] std::vector<std::string> ReachableAddresses() const override;

  private:
    uint32_t m_nBindAddress = QtStreamSocket::kAnyAddress;
};

}  // namespace lumivo
