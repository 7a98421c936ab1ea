// Scripted stream sockets for unit tests. A FakeNetwork makes the sockets; a FakeConnection is
// the test's end of one connection: it delivers bytes (now, or at a tick of the manual clock),
// closes, and records every byte the program sent. Nothing touches the operating system.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/manual_clock.h"
#include "platform/stream_socket.h"

namespace lumivo {

class FakeSocket;

class FakeConnection {
  public:
    // Bytes readable by the program at once.
    void Deliver(const std::vector<uint8_t>& bytes);
    // Bytes that become readable when the manual clock reaches tick (FakeNetwork::RunPending
    // releases them).
    void DeliverAt(uint32_t tick, const std::vector<uint8_t>& bytes);
    // The test's end closes: once the readable bytes are used up, receives return 0.
    void PeerClose() { m_bPeerClosed = true; }
    // How many bytes a Send may take in total before the transport counts as full (-1 then).
    void SetSendCapacity(size_t bytes) { m_nSendCapacity = bytes; }
    // Lets more bytes be taken and, when the program is waiting for that, tells it.
    void OpenSendWindow(size_t bytes);

    [[nodiscard]] const std::vector<uint8_t>& Sent() const { return m_vSent; }
    void ClearSent() { m_vSent.clear(); }
    [[nodiscard]] bool ClosedByProgram() const { return m_bClosedByProgram; }
    [[nodiscard]] bool PeerClosed() const { return m_bPeerClosed; }
    [[nodiscard]] size_t Readable() const { return m_qReadable.size(); }
    std::string peerAddress = "10.0.0.2";

  private:
    friend class FakeSocket;
    friend class FakeNetwork;
    void Release(uint32_t now);

    ManualClock* m_pClock = nullptr;
    FakeSocket* m_pOwner = nullptr;  // the program's socket that holds this connection
    std::deque<uint8_t> m_qReadable;
    std::multimap<uint32_t, std::vector<uint8_t>> m_mScheduled;
    std::vector<uint8_t> m_vSent;
    size_t m_nSendCapacity = SIZE_MAX;
    bool m_bSendBlocked = false;  // a Send took less than it was offered
    bool m_bPeerClosed = false;
    bool m_bCloseDelivered = false;  // the program was told of the peer's close
    bool m_bClosedByProgram = false;
};

class FakeNetwork;

class FakeSocket : public IStreamSocket {
  public:
    explicit FakeSocket(FakeNetwork& network) : m_rNetwork(network) {}
    ~FakeSocket() override;

    void SetEvents(ISocketEvents* events) override { m_pEvents = events; }
    bool Create(unsigned port) override;
    bool Listen(int backlog) override;
    bool Connect(const std::string& host, unsigned port) override;
    bool Accept(IStreamSocket& target) override;
    int Receive(void* buffer, int count) override;
    int Send(const void* buffer, int count) override;
    void Close() override;
    [[nodiscard]] bool IsValid() const override { return m_bValid; }
    [[nodiscard]] int GetLastError() const override { return m_nLastError; }
    [[nodiscard]] std::string PeerAddress() const override;

    [[nodiscard]] ISocketEvents* Events() const { return m_pEvents; }
    [[nodiscard]] bool IsListening() const { return m_bListening; }
    [[nodiscard]] unsigned Port() const { return m_nPort; }
    [[nodiscard]] const std::shared_ptr<FakeConnection>& Connection() const { return m_pConn; }
    std::string connectHost;  // last Connect's arguments
    unsigned connectPort = 0;

  private:
    friend class FakeNetwork;
    friend class FakeConnection;
    FakeNetwork& m_rNetwork;
    ISocketEvents* m_pEvents = nullptr;
    std::shared_ptr<FakeConnection> m_pConn;
    bool m_bValid = false;
    bool m_bListening = false;
    unsigned m_nPort = 0;
    int m_nLastError = 0;
};

class FakeNetwork : public ISocketFactory {
  public:
    explicit FakeNetwork(ManualClock& clock) : m_rClock(clock) {}

    std::unique_ptr<IStreamSocket> NewSocket() override;
    // The words of errorWords for error, or empty.
    [[nodiscard]] std::string DescribeError(int error) const override {
        const auto it = errorWords.find(error);
        return it == errorWords.end() ? std::string() : it->second;
    }

    [[nodiscard]] std::vector<std::string> ReachableAddresses() const override {
        return reachableAddresses;
    }

    // What DescribeError answers, by error number.
    std::map<int, std::string> errorWords;
    // What ReachableAddresses answers.
    std::vector<std::string> reachableAddresses;

    // Ports that Create refuses, as if another program held them.
    std::set<unsigned> takenPorts;
    // Result of the next Connect calls: kSocketWouldBlock for a connect under way (default),
    // 0 for an immediate success, any other number for an immediate failure.
    int connectResult = kSocketWouldBlock;
    // Whether the next Accept calls succeed.
    bool acceptSucceeds = true;

    // A new incoming connection at the listening socket on port: queued for Accept and
    // announced with OnAccept. Returns the test's end, or null when nobody listens there.
    std::shared_ptr<FakeConnection> Dial(unsigned port,
                                         const std::string& peerAddress = "10.0.0.2");
    // Completes the connect that socket started: it then holds a connection (returned) and
    // gets OnConnect with error.
    std::shared_ptr<FakeConnection> CompleteConnect(FakeSocket& socket, int error = 0);
    // Delivers pending notifications the way an event loop would: OnReceive while a socket has
    // readable bytes (and its handler reads them), OnClose once for a closed peer whose bytes
    // are used up. Scheduled bytes whose tick has come are released first.
    void RunPending();
    // The sockets alive, in creation order.
    [[nodiscard]] const std::vector<FakeSocket*>& Sockets() const { return m_vSockets; }
    [[nodiscard]] ManualClock& Clock() { return m_rClock; }

  private:
    friend class FakeSocket;
    ManualClock& m_rClock;
    std::vector<FakeSocket*> m_vSockets;
    std::map<unsigned, std::deque<std::shared_ptr<FakeConnection>>> m_mPending;
};

}  // namespace lumivo
