#include "platform/fake/fake_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumivo {

void FakeConnection::Deliver(const std::vector<uint8_t>& bytes) {
    m_qReadable.insert(m_qReadable.end(), bytes.begin(), bytes.end());
}

void FakeConnection::DeliverAt(uint32_t tick, const std::vector<uint8_t>& bytes) {
    m_mScheduled.emplace(tick, bytes);
}

void FakeConnection::Release(uint32_t now) {
    while (!m_mScheduled.empty() && static_cast<int32_t>(now - m_mScheduled.begin()->first) >= 0) {
        Deliver(m_mScheduled.begin()->second);
        m_mScheduled.erase(m_mScheduled.begin());
    }
}

void FakeConnection::OpenSendWindow(size_t bytes) {
    m_nSendCapacity = m_nSendCapacity > SIZE_MAX - bytes ? SIZE_MAX : m_nSendCapacity + bytes;
    if (m_bSendBlocked && m_pOwner && m_pOwner->Events()) {
        m_bSendBlocked = false;
        m_pOwner->Events()->OnSend(0);
    }
}

FakeSocket::~FakeSocket() {
    Close();
    auto& all = m_rNetwork.m_vSockets;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool FakeSocket::Create(unsigned port) {
    if (m_bValid) return false;
    bool inUse = m_rNetwork.takenPorts.count(port) != 0;
    for (FakeSocket* s : m_rNetwork.m_vSockets) {
        if (port != 0 && s->m_bValid && s->m_nPort == port) inUse = true;
    }
    if (inUse) {
        m_nLastError = EADDRINUSE;
        return false;
    }
    static unsigned nextEphemeral = 40000;
    m_nPort = port != 0 ? port : nextEphemeral++;
    m_bValid = true;
    return true;
}

bool FakeSocket::Listen(int /*backlog*/) {
    if (!m_bValid) return false;
    m_bListening = true;
    return true;
}

bool FakeSocket::Connect(const std::string& host, unsigned port) {
    connectHost = host;
    connectPort = port;
    if (!m_bValid) {
        m_nLastError = EBADF;
        return false;
    }
    const int result = m_rNetwork.connectResult;
    if (result == 0) {
        m_pConn = std::make_shared<FakeConnection>();
        m_pConn->m_pClock = &m_rNetwork.m_rClock;
        m_pConn->m_pOwner = this;
        return true;
    }
    m_nLastError = result;
    return false;
}

bool FakeSocket::Accept(IStreamSocket& target) {
    auto& queue = m_rNetwork.m_mPending[m_nPort];
    auto* fakeTarget = dynamic_cast<FakeSocket*>(&target);
    if (!m_bListening || queue.empty() || !fakeTarget || !m_rNetwork.acceptSucceeds) {
        m_nLastError = EAGAIN;
        return false;
    }
    fakeTarget->m_pConn = queue.front();
    queue.pop_front();
    fakeTarget->m_pConn->m_pOwner = fakeTarget;
    fakeTarget->m_bValid = true;
    return true;
}

int FakeSocket::Receive(void* buffer, int count) {
    if (!m_pConn) {
        m_nLastError = ENOTCONN;
        return -1;
    }
    m_pConn->Release(m_rNetwork.m_rClock.GetTickCount());
    auto& q = m_pConn->m_qReadable;
    if (!q.empty()) {
        const int n = std::min<int>(count, static_cast<int>(q.size()));
        std::copy(q.begin(), q.begin() + n, static_cast<uint8_t*>(buffer));
        q.erase(q.begin(), q.begin() + n);
        return n;
    }
    if (m_pConn->m_bPeerClosed) return 0;
    m_nLastError = kSocketWouldBlock;
    return -1;
}

int FakeSocket::Peek(void* buffer, int count) {
    if (!m_pConn) {
        m_nLastError = ENOTCONN;
        return -1;
    }
    m_pConn->Release(m_rNetwork.m_rClock.GetTickCount());
    const auto& q = m_pConn->m_qReadable;
    if (!q.empty()) {
        const int n = std::min<int>(count, static_cast<int>(q.size()));
        std::copy(q.begin(), q.begin() + n, static_cast<uint8_t*>(buffer));
        return n;
    }
    if (m_pConn->m_bPeerClosed) return 0;
    m_nLastError = kSocketWouldBlock;
    return -1;
}

int FakeSocket::Send(const void* buffer, int count) {
    if (!m_pConn) {
        m_nLastError = ENOTCONN;
        return -1;
    }
    const size_t take = std::min<size_t>(static_cast<size_t>(count), m_pConn->m_nSendCapacity);
    m_pConn->m_nSendCapacity -= take;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    m_pConn->m_vSent.insert(m_pConn->m_vSent.end(), bytes, bytes + take);
    if (take < static_cast<size_t>(count)) m_pConn->m_bSendBlocked = true;
    if (take == 0 && count > 0) {
        m_nLastError = kSocketWouldBlock;
        return -1;
    }
    return static_cast<int>(take);
}

void FakeSocket::Close() {
    if (m_pConn) {
        m_pConn->m_bClosedByProgram = true;
        m_pConn->m_pOwner = nullptr;
        m_pConn.reset();
    }
    m_bValid = false;
    m_bListening = false;
    m_nPort = 0;
}

std::string FakeSocket::PeerAddress() const {
    return m_pConn ? m_pConn->peerAddress : "";
}

std::unique_ptr<IStreamSocket> FakeNetwork::NewSocket() {
    auto socket = std::make_unique<FakeSocket>(*this);
    m_vSockets.push_back(socket.get());
    return socket;
}

FakeSocket* FakeNetwork::ListenerAt(unsigned port) const {
    FakeSocket* listener = nullptr;
    for (FakeSocket* s : m_vSockets) {
        if (s->m_bValid && s->m_bListening && s->m_nPort == port) listener = s;
    }
    return listener;
}

std::shared_ptr<FakeConnection> FakeNetwork::Dial(unsigned port, const std::string& peerAddress,
                                                  bool announce) {
    if (!ListenerAt(port)) return nullptr;
    auto conn = std::make_shared<FakeConnection>();
    conn->m_pClock = &m_rClock;
    conn->peerAddress = peerAddress;
    m_mPending[port].push_back(conn);
    if (announce) AnnounceAccept(port);
    return conn;
}

void FakeNetwork::AnnounceAccept(unsigned port) {
    FakeSocket* listener = ListenerAt(port);
    if (listener && listener->m_pEvents) listener->m_pEvents->OnAccept(0);
}

size_t FakeNetwork::WaitingAccepts(unsigned port) const {
    const auto it = m_mPending.find(port);
    return it == m_mPending.end() ? 0 : it->second.size();
}

std::shared_ptr<FakeConnection> FakeNetwork::CompleteConnect(FakeSocket& socket, int error) {
    std::shared_ptr<FakeConnection> conn;
    if (error == 0) {
        conn = std::make_shared<FakeConnection>();
        conn->m_pClock = &m_rClock;
        conn->m_pOwner = &socket;
        socket.m_pConn = conn;
    }
    if (socket.m_pEvents) socket.m_pEvents->OnConnect(error);
    return conn;
}

void FakeNetwork::RunPending() {
    for (int round = 0; round < 1000; ++round) {
        bool progress = false;
        const std::vector<FakeSocket*> sockets = m_vSockets;  // handlers may add sockets
        for (FakeSocket* s : sockets) {
            if (std::find(m_vSockets.begin(), m_vSockets.end(), s) == m_vSockets.end()) continue;
            std::shared_ptr<FakeConnection> conn = s->m_pConn;
            if (!conn || !s->m_pEvents) continue;
            conn->Release(m_rClock.GetTickCount());
            if (!conn->m_qReadable.empty()) {
                const size_t before = conn->m_qReadable.size();
                s->m_pEvents->OnReceive(0);
                // A handler that reads nothing would be notified for ever; stop there.
                if (s->m_pConn == conn && conn->m_qReadable.size() < before) progress = true;
                if (s->m_pConn != conn) progress = true;
            } else if (conn->m_bPeerClosed && !conn->m_bCloseDelivered) {
                // Kept on the connection: a freed connection's address may be a new one's.
                conn->m_bCloseDelivered = true;
                s->m_pEvents->OnClose(0);
                progress = true;
            }
        }
        if (!progress) return;
    }
}

}  // namespace lumivo
