// Fuzz target: bytes from a peer through the server's TLS layer (the first-byte decision, the
// record layer and the handshake), with a reader behind it that takes every plaintext byte.
//
// Input: byte 0 picks the set-up (bits 0-6: the size of the pieces the stream arrives in, 1 to
// 128; bit 7: a real TLS 1.3 handshake with a client of our own comes first, so that the rest
// meets an open connection); the rest is the peer's byte stream, which ends with its close.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/tls_channel.h"
#include "common/tls_stream_socket.h"
#include "platform/fake/fake_socket.h"
#include "platform/fake/manual_clock.h"

namespace {

using namespace lumivo;

constexpr unsigned kPort = 7000;

// Reads whatever it is told of, and stops reading once told of the end.
class Reader final : public ISocketEvents {
  public:
    explicit Reader(IStreamSocket& socket) : m_rSocket(socket) {}
    void OnReceive(int) override {
        if (m_bClosed) return;
        uint8_t buffer[4096];
        (void)m_rSocket.Receive(buffer, sizeof buffer);
    }
    void OnClose(int) override {
        m_bClosed = true;
        m_rSocket.Close();
    }

  private:
    IStreamSocket& m_rSocket;
    bool m_bClosed = false;
};

const std::shared_ptr<CTlsContext>& ServerContext() {
    static const std::shared_ptr<CTlsContext> context = [] {
        TlsIdentity identity;
        std::string error;
        return MakeTlsIdentity(identity) ? CTlsContext::NewServer(identity, error) : nullptr;
    }();
    return context;
}

// Runs a handshake between the server socket and a client channel over conn.
void Handshake(FakeNetwork& network, FakeConnection& conn) {
    std::string error;
    CTlsChannel client(CTlsContext::NewClient(error));
    client.StartHandshake();
    for (int round = 0; round < 10 && client.GetState() == CTlsChannel::State::kHandshake;
         ++round) {
        conn.Deliver(std::vector<uint8_t>(client.OutputData(),
                                          client.OutputData() + client.PendingOutput()));
        client.ConsumeOutput(client.PendingOutput());
        network.RunPending();
        const std::vector<uint8_t> answer = conn.Sent();
        conn.ClearSent();
        client.PutCiphertext(answer.data(), answer.size());
    }
    conn.Deliver(
        std::vector<uint8_t>(client.OutputData(), client.OutputData() + client.PendingOutput()));
    network.RunPending();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !ServerContext()) return 0;
    ManualClock clock(1000);
    FakeNetwork network(clock);
    CTlsStreamSocket listener(network.NewSocket());
    if (!listener.Create(kPort) || !listener.Listen(1)) return 0;
    CTlsStreamSocket server(network.NewSocket());
    server.SetServerContext(ServerContext());
    Reader reader(server);
    server.SetEvents(&reader);
    auto conn = network.Dial(kPort);
    if (!conn || !listener.Accept(server)) return 0;

    if (data[0] & 0x80) Handshake(network, *conn);
    const size_t piece = 1 + (data[0] & 0x7F);
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t n = pos + piece <= size ? piece : size - pos;
        conn->Deliver(std::vector<uint8_t>(data + pos, data + pos + n));
        network.RunPending();
    }
    conn->PeerClose();
    network.RunPending();
    return 0;
}
