// Stream sockets on Winsock 1.1 with WSAAsyncSelect: every notification arrives as a window
// message at the hub's hidden window and is handed to its socket from the message loop. The
// socket layer must have been started (WinsockSession), and every call runs on the hub's thread.
//
// How the notifications are tamed:
// - Each socket selects its notifications with a message number of its own, so a message still
//   queued for a socket that was closed (whose handle Windows may hand out again) reaches nobody.
// - A message only wakes the socket; what is due is read from the socket's state: bytes waiting
//   give OnReceive, end of stream or a reset (once the bytes before it are read) give OnClose
//   once, with FD_CLOSE's error; a pending connection on a listener gives OnAccept. Winsock
//   re-posts FD_READ after every recv that leaves data, so a handler that reads in pieces leaves
//   wakes with nothing due; they are dropped. After every handler the socket looks again, so
//   OnReceive and OnAccept repeat for as long as something is waiting, whatever the handler read.
// - While one of a socket's handlers runs (also inside a modal loop it spins), that socket's
//   wakes are held back and looked at once the handler has returned; other sockets go on.
// - FD_WRITE gives OnSend only after a Send that took fewer bytes than offered (a send while the
//   connect is under way counts, and OnSend then follows OnConnect).
// Error numbers are Winsock's (WSAEWOULDBLOCK is kSocketWouldBlock).
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/stream_socket.h"
#include "platform/win32/message_window.h"

namespace lumivo {

class Win32StreamSocket;

// The hidden window and the message numbers of the sockets made for it. Outlives its sockets.
class Win32SocketHub {
  public:
    Win32SocketHub();
    Win32SocketHub(const Win32SocketHub&) = delete;
    Win32SocketHub& operator=(const Win32SocketHub&) = delete;

    [[nodiscard]] bool IsValid() const { return m_window.IsValid(); }
    [[nodiscard]] HWND Window() const { return m_window.Handle(); }

    // A message number no socket uses now, from then on routed to socket; 0 when all are taken.
    UINT Register(Win32StreamSocket* socket);
    void Unregister(UINT message);

  private:
    bool Route(UINT message, WPARAM wParam, LPARAM lParam);

    Win32MessageWindow m_window;
    std::map<UINT, Win32StreamSocket*> m_mSockets;
    UINT m_nNext;
};

class Win32StreamSocket final : public IStreamSocket {
  public:
    explicit Win32StreamSocket(Win32SocketHub& hub) : m_hub(hub) {}
    // Releases a socket still held, without notification; safe from inside its own handler.
    ~Win32StreamSocket() override;
    Win32StreamSocket(const Win32StreamSocket&) = delete;
    Win32StreamSocket& operator=(const Win32StreamSocket&) = delete;

    void SetEvents(ISocketEvents* events) override { m_pEvents = events; }
    // Binds INADDR_ANY:port (0: any free port). No SO_REUSEADDR: on Windows it would let another
    // program take over a port in use. Ports above 65535 fail with WSAEINVAL. Every socket,
    // accepted ones too, sends without delay (TCP_NODELAY): a frame never waits for the
    // acknowledgement of the one before it.
    bool Create(unsigned port) override;
    bool Listen(int backlog) override;
    // Takes host as a dotted address, else resolves it as a host name (blocking); a name that
    // does not resolve fails with WSAHOST_NOT_FOUND.
    bool Connect(const std::string& host, unsigned port) override;
    // target must be a Win32StreamSocket of the same hub that holds no socket; WSAEINVAL
    // otherwise (the connection then stays pending and OnAccept comes again).
    bool Accept(IStreamSocket& target) override;
    int Receive(void* buffer, int count) override;
    int Send(const void* buffer, int count) override;
    void Close() override;
    [[nodiscard]] bool IsValid() const override { return m_socket != INVALID_SOCKET; }
    [[nodiscard]] int GetLastError() const override { return m_nLastError; }
    [[nodiscard]] std::string PeerAddress() const override;

    // The local port the socket is bound to (0 when none is held).
    [[nodiscard]] unsigned LocalPort() const;
    // The socket held, INVALID_SOCKET for none: for reading options that the interface does
    // not cover.
    [[nodiscard]] SOCKET Handle() const { return m_socket; }

    // Called by the hub for a message of this socket.
    void OnMessage(WPARAM wParam, LPARAM lParam);

  private:
    enum class State { kNone, kBound, kListening, kConnecting, kConnected, kConnectFailed };

    // Selects every notification for the held socket under a fresh message number.
    bool Select();
    // Takes over an accepted socket; false (and the socket closed) when it cannot be selected.
    bool Adopt(SOCKET socket);
    // Asks for one more look at the socket from the message loop.
    void PostWake();
    // Works out what is due now and delivers it; event and error are those of the message.
    void Wake(long event, int error);
    void WakeConnection();
    template <typename Call>
    void Deliver(Call call);
    bool Fail(int error);
    int FailCount(int error);

    Win32SocketHub& m_hub;
    ISocketEvents* m_pEvents = nullptr;
    SOCKET m_socket = INVALID_SOCKET;
    UINT m_nMessage = 0;
    State m_state = State::kNone;
    int m_nLastError = 0;
    int m_nHandlerDepth = 0;
    bool m_bSendArmed = false;
    bool m_bCloseDelivered = false;
    bool m_bPeerClosed = false;  // FD_CLOSE has come
    int m_nPeerCloseError = 0;   // and its error
    long m_nHeldEvents = 0;      // FD_CONNECT / FD_WRITE seen while a handler ran
    int m_nHeldConnectError = 0;
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

// The words for a Winsock error number that a socket call or a connect can end with; empty for
// one that no socket call gives.
[[nodiscard]] std::string DescribeSocketError(int error);

class Win32SocketFactory final : public ISocketFactory {
  public:
    explicit Win32SocketFactory(Win32SocketHub& hub) : m_hub(hub) {}
    std::unique_ptr<IStreamSocket> NewSocket() override {
        return std::make_unique<Win32StreamSocket>(m_hub);
    }
    [[nodiscard]] std::string DescribeError(int error) const override {
        return DescribeSocketError(error);
    }
    // The addresses the host name resolves to (the machine's own).
    [[nodiscard]] std::vector<std::string> ReachableAddresses() const override;

  private:
    Win32SocketHub& m_hub;
};

}  // namespace lumivo
