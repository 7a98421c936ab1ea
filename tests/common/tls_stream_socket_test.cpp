#include "common/tls_stream_socket.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/fake_socket.h"
#include "platform/fake/manual_clock.h"

namespace lumivo {
namespace {

constexpr unsigned kPort = 7001;

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

const TlsIdentity& ServerIdentity() {
    static const TlsIdentity identity = [] {
        TlsIdentity made;
        EXPECT_TRUE(MakeTlsIdentity(made));
        return made;
    }();
    return identity;
}

// The user of one socket: reads what it is told of (at most readLimit bytes a time) and counts
// the notifications.
struct Recorder : ISocketEvents {
    IStreamSocket* socket = nullptr;
    Bytes received;
    size_t readLimit = 4096;
    bool peekFirst = false;  // peeks before each read; a peek must show what the read returns
    int peekMismatches = 0;
    int connects = 0;
    int connectError = -1;
    int closes = 0;
    int closeError = -1;
    int sends = 0;
    void OnConnect(int error) override {
        ++connects;
        connectError = error;
    }
    void OnReceive(int) override {
        uint8_t buffer[4096];
        uint8_t peeked[4096];
        const int limit = static_cast<int>(std::min(sizeof buffer, readLimit));
        const int shown = peekFirst ? socket->Peek(peeked, limit) : 0;
        const int n = socket->Receive(buffer, limit);
        if (shown > 0 && (n < shown || std::memcmp(peeked, buffer, shown) != 0)) ++peekMismatches;
        if (n > 0) received.insert(received.end(), buffer, buffer + n);
    }
    void OnSend(int) override { ++sends; }
    void OnClose(int error) override {
        ++closes;
        closeError = error;
    }
};

// A client made directly of OpenSSL over two buffers, for handshakes our own client never makes.
class RawClient {
  public:
    explicit RawClient(int maxVersion) {
        m_pContext = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(m_pContext, maxVersion);
        SSL_CTX_set_client_cert_cb(m_pContext, &RawClient::CertificateAsked);
        m_pSsl = SSL_new(m_pContext);
        SSL_set_app_data(m_pSsl, this);
        m_pIn = BIO_new(BIO_s_mem());
        m_pOut = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_pIn, -1);
        SSL_set_bio(m_pSsl, m_pIn, m_pOut);
        SSL_set_connect_state(m_pSsl);
    }
    ~RawClient() {
        SSL_free(m_pSsl);
        SSL_CTX_free(m_pContext);
    }
    // Feeds the server's bytes, advances the handshake and returns what the client sends.
    Bytes Step(const Bytes& fromServer) {
        if (!fromServer.empty())
            BIO_write(m_pIn, fromServer.data(), static_cast<int>(fromServer.size()));
        handshakeResult = SSL_do_handshake(m_pSsl);
        Bytes out(BIO_ctrl_pending(m_pOut));
        if (!out.empty()) BIO_read(m_pOut, out.data(), static_cast<int>(out.size()));
        return out;
    }
    int handshakeResult = 0;
    int certificateRequests = 0;

  private:
    static int CertificateAsked(SSL* ssl, X509**, EVP_PKEY**) {
        static_cast<RawClient*>(SSL_get_app_data(ssl))->certificateRequests++;
        return 0;
    }
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSsl = nullptr;
    BIO* m_pIn = nullptr;
    BIO* m_pOut = nullptr;
};

class TlsStreamSocketTest : public testing::Test {
  protected:
    void SetUp() override {
        m_serverUser = Recorder{};
        m_clientUser = Recorder{};
        m_pClient.reset();
        m_pToClient.reset();
        std::string error;
        m_pServerContext = CTlsContext::NewServer(ServerIdentity(), error);
        m_pClientContext = CTlsContext::NewClient(error);
        ASSERT_TRUE(m_pServerContext && m_pClientContext) << error;
        m_pListener = std::make_unique<CTlsStreamSocket>(m_network.NewSocket());
        ASSERT_TRUE(m_pListener->Create(kPort) && m_pListener->Listen(5));
        m_pServer = std::make_unique<CTlsStreamSocket>(m_network.NewSocket());
        m_pServer->SetServerContext(m_pServerContext);
        m_pServer->SetEvents(&m_serverUser);
        m_serverUser.socket = m_pServer.get();
        m_pToServer = m_network.Dial(kPort);
        ASSERT_TRUE(m_pListener->Accept(*m_pServer));
    }

    // Starts the client's encrypted connect; check answers the certificate question.
    void ConnectClient(bool accept = true) {
        auto fake = m_network.NewSocket();
        auto* raw = static_cast<FakeSocket*>(fake.get());
        m_pClient = std::make_unique<CTlsStreamSocket>(std::move(fake));
        m_pClient->SetEvents(&m_clientUser);
        m_clientUser.socket = m_pClient.get();
        ASSERT_TRUE(m_pClient->Create(0));
        m_pClient->EncryptNextConnect(m_pClientContext, [this, accept](const std::string& fp) {
            m_vChecked.push_back(fp);
            return accept;
        });
        ASSERT_FALSE(m_pClient->Connect("10.0.0.1", kPort));
        ASSERT_EQ(m_pClient->GetLastError(), kSocketWouldBlock);
        m_pToClient = m_network.CompleteConnect(*raw, 0);
    }

    // Carries bytes both ways until nothing moves.
    void Pump() {
        for (int round = 0; round < 100; ++round) {
            bool moved = false;
            if (m_pToClient && !m_pToClient->Sent().empty()) {
                m_pToServer->Deliver(m_pToClient->Sent());
                m_pToClient->ClearSent();
                moved = true;
            }
            if (m_pToClient && !m_pToServer->Sent().empty()) {
                m_pToClient->Deliver(m_pToServer->Sent());
                m_pToServer->ClearSent();
                moved = true;
            }
            m_network.RunPending();
            if (!moved) return;
        }
        FAIL() << "bytes still moving";
    }

    // Sends all of bytes from the client, as a user whose Send may take less.
    void ClientSends(const Bytes& bytes) {
        ASSERT_EQ(m_pClient->Send(bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }

    // The server fails the connection and tells why, the alert first.
    void ExpectServerFailure(const std::string& words) {
        EXPECT_EQ(m_serverUser.closes, 1);
        EXPECT_EQ(m_serverUser.closeError, CTlsStreamSocket::kTlsFailed);
        EXPECT_NE(m_pServer->FailureText().find(words), std::string::npos)
            << m_pServer->FailureText();
        EXPECT_TRUE(m_pToServer->ClosedByProgram());
        EXPECT_TRUE(m_serverUser.received.empty());
    }

    ManualClock m_clock;
    FakeNetwork m_network{m_clock};
    std::shared_ptr<CTlsContext> m_pServerContext;
    std::shared_ptr<CTlsContext> m_pClientContext;
    std::unique_ptr<CTlsStreamSocket> m_pListener;
    std::unique_ptr<CTlsStreamSocket> m_pServer;
    std::unique_ptr<CTlsStreamSocket> m_pClient;
    std::shared_ptr<FakeConnection> m_pToServer;
    std::shared_ptr<FakeConnection> m_pToClient;
    Recorder m_serverUser;
    Recorder m_clientUser;
    std::vector<std::string> m_vChecked;
};

TEST_F(TlsStreamSocketTest, HandshakeThenBytesBothWays) {
    ConnectClient();
    EXPECT_EQ(m_clientUser.connects, 0);  // told only after the handshake
    Pump();
    ASSERT_EQ(m_clientUser.connects, 1);
    EXPECT_EQ(m_clientUser.connectError, 0);
    ASSERT_EQ(m_vChecked.size(), 1u);
    EXPECT_EQ(m_vChecked[0], CertificateFingerprint(ServerIdentity().certificatePem));
    EXPECT_EQ(m_pClient->PeerFingerprint(), m_vChecked[0]);
    EXPECT_TRUE(m_pServer->IsEncrypted());
    EXPECT_TRUE(m_pClient->IsEncrypted());

    // Several records at once reach a user that reads a few bytes per notification.
    m_serverUser.readLimit = 7;
    m_serverUser.peekFirst = true;
    Bytes login(300);
    for (size_t i = 0; i < login.size(); ++i) login[i] = static_cast<uint8_t>(i * 7);
    ClientSends(Bytes(login.begin(), login.begin() + 100));
    ClientSends(Bytes(login.begin() + 100, login.end()));
    Pump();
    EXPECT_EQ(m_serverUser.received, login);
    EXPECT_EQ(m_serverUser.peekMismatches, 0);

    const Bytes reply = BytesOf("reply");
    ASSERT_EQ(m_pServer->Send(reply.data(), 5), 5);
    Pump();
    EXPECT_EQ(m_clientUser.received, reply);
    // Nothing of the plaintext crossed the wire as it is.
    EXPECT_EQ(m_serverUser.closes + m_clientUser.closes, 0);
}

TEST_F(TlsStreamSocketTest, PlaintextPassesThroughWithTheBytesReadToDecide) {
    m_serverUser.readLimit = 2;
    m_serverUser.peekFirst = true;
    m_pToServer->Deliver(BytesOf("plain frames"));
    m_network.RunPending();
    EXPECT_EQ(m_serverUser.received, BytesOf("plain frames"));
    EXPECT_EQ(m_serverUser.peekMismatches, 0);
    EXPECT_FALSE(m_pServer->IsEncrypted());
    const Bytes answer = BytesOf("ok");
    ASSERT_EQ(m_pServer->Send(answer.data(), 2), 2);
    EXPECT_EQ(m_pToServer->Sent(), answer);
}

TEST_F(TlsStreamSocketTest, RefusedCertificateEndsTheConnectBeforeTheUserMaySend) {
    ConnectClient(/*accept=*/false);
    Pump();
    ASSERT_EQ(m_clientUser.connects, 1);
    EXPECT_EQ(m_clientUser.connectError, CTlsStreamSocket::kTlsRefused);
    EXPECT_TRUE(m_pToClient->ClosedByProgram());
    const Bytes login = BytesOf("login");
    EXPECT_EQ(m_pClient->Send(login.data(), 5), -1);
    EXPECT_TRUE(m_pToClient->Sent().empty());
}

TEST_F(TlsStreamSocketTest, NothingOfTheUserLeavesDuringTheHandshake) {
    ConnectClient();
    const Bytes early = BytesOf("early");
    EXPECT_EQ(m_pClient->Send(early.data(), 5), -1);
    EXPECT_EQ(m_pClient->GetLastError(), kSocketWouldBlock);
    Pump();
    EXPECT_TRUE(m_serverUser.received.empty());
    EXPECT_EQ(m_clientUser.connects, 1);
}

TEST_F(TlsStreamSocketTest, FullTransportHoldsBackTheUserAndResumes) {
    ConnectClient();
    Pump();
    m_pToClient->SetSendCapacity(0);
    Bytes all;
    Bytes chunk(32 * 1024);
    int refusedAt = -1;
    for (int i = 0; i < 64 && refusedAt < 0; ++i) {
        std::fill(chunk.begin(), chunk.end(), static_cast<uint8_t>(i));
        const int taken = m_pClient->Send(chunk.data(), static_cast<int>(chunk.size()));
        if (taken < 0) {
            refusedAt = i;
            EXPECT_EQ(m_pClient->GetLastError(), kSocketWouldBlock);
        } else {
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
    }
    ASSERT_GT(refusedAt, 0);  // the output holds a bound, not everything
    EXPECT_LE(all.size(), CTlsStreamSocket::kMaxPendingOutput + chunk.size());
    m_pToClient->OpenSendWindow(SIZE_MAX / 2);
    EXPECT_EQ(m_clientUser.sends, 1);
    Pump();
    EXPECT_EQ(m_serverUser.received, all);
}

TEST_F(TlsStreamSocketTest, OrderlyCloseAfterTheLastBytes) {
    ConnectClient();
    Pump();
    ClientSends(BytesOf("bye"));
    m_pClient->Close();  // close_notify follows the data
    m_pToServer->Deliver(m_pToClient->Sent());
    m_pToServer->PeerClose();
    m_network.RunPending();
    EXPECT_EQ(m_serverUser.received, BytesOf("bye"));
    EXPECT_EQ(m_serverUser.closes, 1);
    EXPECT_EQ(m_serverUser.closeError, 0);
    EXPECT_EQ(m_pServer->FailureText(), "");
}

// Bytes of a record header: type, version, length (big-endian).
Bytes RecordHeader(uint8_t type, uint16_t length) {
    return {type, 0x03, 0x01, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

TEST_F(TlsStreamSocketTest, HostileFirstBytesEndTheConnectionAtOnce) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool alert;  // OpenSSL answers with an alert record
    };
    Bytes huge = RecordHeader(0x16, 0xffff);
    huge.resize(huge.size() + 16, 0x01);  // far less than announced: refused on the header
    Bytes garbage = {0x16};
    const Bytes words = BytesOf("GET / HTTP/1.1\r\n\r\n");
    garbage.insert(garbage.end(), words.begin(), words.end());
    const Case cases[] = {{"huge record", huge, true},
                          {"garbage after the first byte", garbage, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_pToServer->Deliver(c.bytes);
        m_network.RunPending();
        ExpectServerFailure("");
        EXPECT_FALSE(m_pServer->FailureText().empty());
        if (!c.alert) continue;
        // The peer is told why with an alert record.
        ASSERT_FALSE(m_pToServer->Sent().empty());
        EXPECT_EQ(m_pToServer->Sent()[0], 0x15);
    }
}

TEST_F(TlsStreamSocketTest, OlderProtocolVersionIsRefused) {
    RawClient old(TLS1_2_VERSION);
    m_pToServer->Deliver(old.Step({}));
    m_network.RunPending();
    ExpectServerFailure("protocol");
    ASSERT_FALSE(m_pToServer->Sent().empty());
    old.Step(m_pToServer->Sent());
    EXPECT_NE(old.handshakeResult, 1);
}

TEST_F(TlsStreamSocketTest, ServerNeverAsksForAClientCertificate) {
    RawClient client(TLS1_3_VERSION);
    Bytes toServer = client.Step({});
    for (int round = 0; round < 10 && !toServer.empty(); ++round) {
        m_pToServer->Deliver(toServer);
        m_network.RunPending();
        toServer = client.Step(m_pToServer->Sent());
        m_pToServer->ClearSent();
    }
    EXPECT_EQ(client.handshakeResult, 1);
    EXPECT_EQ(client.certificateRequests, 0);
    EXPECT_EQ(m_serverUser.closes, 0);
}

TEST_F(TlsStreamSocketTest, SecondHandshakeAfterTheFirstEndsTheConnection) {
    ConnectClient();
    Pump();
    RawClient again(TLS1_3_VERSION);
    m_pToServer->Deliver(again.Step({}));
    m_network.RunPending();
    ExpectServerFailure("");
}

TEST_F(TlsStreamSocketTest, CloseInTheMiddleOfARecordOrTheHandshakeIsAFailure) {
    ConnectClient();
    Pump();
    ClientSends(BytesOf("a whole frame that will be cut"));
    const Bytes record = m_pToClient->Sent();
    ASSERT_GT(record.size(), 10u);
    m_pToServer->Deliver(Bytes(record.begin(), record.begin() + 10));
    m_pToServer->PeerClose();
    m_network.RunPending();
    ExpectServerFailure("middle of a record");

    SetUp();
    m_pToServer->Deliver(RecordHeader(0x16, 200));
    m_pToServer->PeerClose();
    m_network.RunPending();
    ExpectServerFailure("during the handshake");
}

TEST_F(TlsStreamSocketTest, ServerWithoutIdentityRefusesOnlyTlsConnections) {
    m_pServer->SetServerContext(nullptr, "no usable key");
    m_pServer->Close();
    m_pToServer = m_network.Dial(kPort);
    ASSERT_TRUE(m_pListener->Accept(*m_pServer));
    m_pToServer->Deliver(RecordHeader(0x16, 10));
    m_network.RunPending();
    ExpectServerFailure("no usable key");

    m_serverUser = Recorder{};
    m_serverUser.socket = m_pServer.get();
    m_pServer->Close();
    m_pToServer = m_network.Dial(kPort);
    ASSERT_TRUE(m_pListener->Accept(*m_pServer));
    m_pToServer->Deliver(BytesOf("plain"));
    m_network.RunPending();
    EXPECT_EQ(m_serverUser.received, BytesOf("plain"));
}

}  // namespace
}  // namespace lumivo
