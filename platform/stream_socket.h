// The asynchronous stream socket that both programs are built on: a non-blocking TCP socket whose
// accept, connect, receive, send and close notifications arrive on the program's one thread.
//
// Contract for every implementation:
// - Notifications are delivered from the event loop, one at a time; a handler runs to its end.
// - A socket's notifications never nest: while one of its handlers runs (also inside a nested
//   event loop), its next notification is held back until the handler returns.
// - OnReceive is delivered again as long as unread data remains after a handler returned.
// - OnSend is delivered once when the socket can take bytes again after a Send that took fewer
//   bytes than it was offered.
// - OnClose is delivered once when the peer has closed or the connection failed.
// - A handler may Close the socket it was called for, and may Create it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumivo {

// Platform error numbers that the behaviour layer tells apart.
inline constexpr int kSocketWouldBlock = 10035;  // a connect under way or a full send buffer

class ISocketEvents {
  public:
    virtual ~ISocketEvents() = default;
    virtual void OnAccept(int /*error*/) {}
    virtual void OnConnect(int /*error*/) {}
    virtual void OnReceive(int /*error*/) {}
    virtual void OnSend(int /*error*/) {}
    virtual void OnClose(int /*error*/) {}
};

class IStreamSocket {
  public:
    virtual ~IStreamSocket() = default;

    // Who receives this socket's notifications; must outlive every notification.
    virtual void SetEvents(ISocketEvents* events) = 0;

    // Creates a non-blocking stream socket bound to every local address at port (0: any free
    // port) with all notifications selected. False when a socket is already held or on failure.
    virtual bool Create(unsigned port) = 0;
    // Starts listening; OnAccept then tells of each incoming connection.
    virtual bool Listen(int backlog) = 0;
    // Starts connecting to host (dotted address or name) and port. Returns true when connected
    // at once; otherwise false with GetLastError() == kSocketWouldBlock while the connect is
    // under way (OnConnect tells its end) or another error number on immediate failure.
    virtual bool Connect(const std::string& host, unsigned port) = 0;
    // Accepts one pending connection into target, which must be a socket object of the same
    // implementation that holds no socket. Afterwards target receives the connection's
    // notifications.
    virtual bool Accept(IStreamSocket& target) = 0;
    // Reads up to count bytes: the number read (1..count), 0 when the peer has closed, -1 on
    // error (GetLastError() == kSocketWouldBlock when nothing is there yet).
    virtual int Receive(void* buffer, int count) = 0;
    // Offers count bytes to the transport: the number taken (0..count), or -1 on error
    // (GetLastError() == kSocketWouldBlock when the transport takes nothing now).
    virtual int Send(const void* buffer, int count) = 0;
    // Releases the socket; harmless when none is held. No notification follows.
    virtual void Close() = 0;
    // Whether a socket is held.
    [[nodiscard]] virtual bool IsValid() const = 0;
    // Error number of the last failed call (kSocketWouldBlock or a platform error number).
    [[nodiscard]] virtual int GetLastError() const = 0;
    // The peer's address as text (empty when not connected).
    [[nodiscard]] virtual std::string PeerAddress() const = 0;
};

// Makes socket objects of one implementation.
class ISocketFactory {
  public:
    virtual ~ISocketFactory() = default;
    virtual std::unique_ptr<IStreamSocket> NewSocket() = 0;
    // What an error number of these sockets means, in a few lower-case words without a full
    // stop ("connection refused"); empty for a number the platform has no words for.
    [[nodiscard]] virtual std::string DescribeError(int error) const = 0;
    // The IPv4 addresses (dotted) at which other machines can reach a listener made from this
    // factory: the machine's own addresses other than loopback ones, or only the one it binds
    // to; empty when it binds to a loopback address or none is known.
    [[nodiscard]] virtual std::vector<std::string> ReachableAddresses() const { return {}; }
};

}  // namespace lumivo
