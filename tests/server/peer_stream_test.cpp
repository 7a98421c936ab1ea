#include "server/peer_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_socket.h"
#include "server/http_answer.h"
#include "tests/support/websocket_bytes.h"

namespace lumivo {
namespace {

using namespace testing_support;

// A small site for the tests, apart from the page the server ships.
const WebFile kFiles[] = {
    {"index.html", "<p>test page</p>\n"},
    {"app.js", "let x = 1;\n"},
    {"pic.png", std::string_view("\x89PNG\r\n\x1a\n", 8)},
};

// Stands for the frame reader on top of the stream: takes at most perNotification bytes each
// time it is told of a receive (a frame reader takes one frame), in small reads.
class TopReader : public ISocketEvents {
  public:
    explicit TopReader(IStreamSocket& stream) : m_rStream(stream) {}
    void OnReceive(int /*error*/) override {
        ++receives;
        size_t taken = 0;
        while (taken < perNotification) {
            uint8_t buffer[7];
            const int n = m_rStream.Receive(buffer, sizeof buffer);
            if (n == 0) ++ends;
            if (n <= 0) return;
            got.insert(got.end(), buffer, buffer + n);
            taken += static_cast<size_t>(n);
        }
    }
    void OnSend(int /*error*/) override { ++sends; }
    void OnClose(int /*error*/) override { ++closes; }

    size_t perNotification = SIZE_MAX;
    std::vector<uint8_t> got;
    int receives = 0;
    int ends = 0;
    int sends = 0;
    int closes = 0;

  private:
    IStreamSocket& m_rStream;
};

class Acceptor : public ISocketEvents {
  public:
    Acceptor(IStreamSocket& listener, IStreamSocket& target)
        : m_rListener(listener), m_rTarget(target) {}
    void OnAccept(int /*error*/) override { accepted = m_rListener.Accept(m_rTarget); }
    bool accepted = false;

  private:
    IStreamSocket& m_rListener;
    IStreamSocket& m_rTarget;
};

class PeerStreamTest : public testing::Test {
  protected:
    PeerStreamTest() {
        listener.SetEvents(&acceptor);
        stream.SetEvents(&reader);
        EXPECT_TRUE(listener.Create(kPort));
        EXPECT_TRUE(listener.Listen(5));
        conn = network.Dial(kPort);
        EXPECT_TRUE(acceptor.accepted);
    }
    void Deliver(const std::vector<uint8_t>& bytes) {
        conn->Deliver(bytes);
        network.RunPending();
    }
    void Deliver(const std::string& text) { Deliver(Bytes(text)); }
    [[nodiscard]] std::string SentText() const {
        return {conn->Sent().begin(), conn->Sent().end()};
    }
    // Upgrades the connection and forgets the answer.
    void Upgrade() {
        Deliver(UpgradeRequest());
        ASSERT_EQ(SentText().substr(0, 12), "HTTP/1.1 101");
        ASSERT_EQ(stream.GetPhase(), CPeerStream::Phase::kWebSocket);
        conn->ClearSent();
    }

    static constexpr unsigned kPort = 21920;
    ManualClock clock{1000};
    FakeNetwork network{clock};
    CPeerStream listener{network.NewSocket(), kFiles};
    CPeerStream stream{network.NewSocket(), kFiles};
    Acceptor acceptor{listener, stream};
    TopReader reader{stream};
    std::shared_ptr<FakeConnection> conn;
};

// The status code of an answer, and its head and body.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

Answer SplitAnswer(const std::string& text) {
    Answer answer;
    const size_t end = text.find("\r\n\r\n");
    if (text.size() < 12 || end == std::string::npos) return answer;
    answer.status = std::stoi(text.substr(9, 3));
    answer.head = text.substr(0, end + 2);
    answer.body = text.substr(end + 4);
    return answer;
}

TEST_F(PeerStreamTest, RequestsGetTheirAnswers) {
    const std::string big(CHttpRequestReader::kMaxHeadBytes, 'a');
    struct Case {
        std::string request;
        int status;
        std::string type;  // of an answer with a file; empty for the others
        std::string body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 200, "text/html; charset=utf-8",
         "<p>test page</p>\n"},
        {"GET /app.js?v=2 HTTP/1.1\r\nHost: h\r\n\r\n", 200, "text/javascript; charset=utf-8",
         "let x = 1;\n"},
        {"GET /pic.png HTTP/1.0\n\n", 200, "image/png", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"HEAD /index.html HTTP/1.1\r\nHost: h\r\n\r\n", 200, "text/html; charset=utf-8", ""},
        {"GET /missing.js HTTP/1.1\r\nHost: h\r\n\r\n", 404, "", ""},
        {"GET /../index.html HTTP/1.1\r\nHost: h\r\n\r\n", 404, "", ""},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 405, "", ""},
        {"DELETE /socket HTTP/1.1\r\nHost: h\r\n\r\n", 405, "", ""},
        {"GET / HTTP/1.1\r\n\r\n", 400, "", ""},  // no host
        {"GET /\r\n\r\n", 400, "", ""},           // no version
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400, "", ""},
        {"GET index.html HTTP/1.1\r\nHost: h\r\n\r\n", 400, "", ""},  // not a path
        {"GET / HTTP/1.1\r\nHost h\r\n\r\n", 400, "", ""},            // no colon
        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", 400, "", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody", 400, "", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\nX: " + big + "\r\n\r\n", 431, "", ""},
        {"GET /socket HTTP/1.1\r\nHost: h\r\n\r\n", 426, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        stream.Close();
        conn = network.Dial(kPort);
        ASSERT_TRUE(acceptor.accepted);
        Deliver(c.request);
        const Answer answer = SplitAnswer(SentText());
        EXPECT_EQ(answer.status, c.status);
        EXPECT_NE(answer.head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
        EXPECT_NE(answer.head.find("Cache-Control: no-cache\r\n"), std::string::npos);
        EXPECT_NE(answer.head.find("Content-Security-Policy: default-src 'self'; "),
                  std::string::npos);
        EXPECT_NE(answer.head.find(
                      "Content-Length: " +
                      std::to_string(c.status == 200 && c.body.empty() ? 17 : answer.body.size())),
                  std::string::npos);
        if (c.status == 200) {
            EXPECT_NE(answer.head.find("Content-Type: " + c.type + "\r\n"), std::string::npos);
            EXPECT_EQ(answer.body, c.body);
        } else {
            EXPECT_NE(answer.head.find("Connection: close\r\n"), std::string::npos);
        }
        EXPECT_TRUE(reader.got.empty());  // nothing of it reaches the frame reader
        EXPECT_EQ(reader.closes, 0);
    }
}

TEST_F(PeerStreamTest, AHeadOfExactlyTheLimitIsRead) {
    const std::string start = "GET / HTTP/1.1\r\nHost: h\r\nX: ";
    const std::string end = "\r\n\r\n";
    const std::string filler(CHttpRequestReader::kMaxHeadBytes - start.size() - end.size(), 'a');
    Deliver(start + filler + end);
    EXPECT_EQ(SplitAnswer(SentText()).status, 200);
}

TEST_F(PeerStreamTest, RequestsOnOneConnectionAreAnsweredInOrder) {
    Deliver("GET /app.js HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string sent = SentText();
    const size_t second = sent.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(SplitAnswer(sent.substr(0, second)).body, "let x = 1;\n");
    EXPECT_EQ(SplitAnswer(sent.substr(second)).body, "<p>test page</p>\n");
    EXPECT_TRUE(stream.IsIdlePageFetch());
    Deliver("GET / HT");
    EXPECT_FALSE(stream.IsIdlePageFetch());  // a request under way
}

TEST_F(PeerStreamTest, AnAnswerTheTransportCannotTakeAtOnceGoesOutWhole) {
    conn->SetSendCapacity(10);
    Deliver("GET / HTTP/1.1\r\nHost: h\r\n\r\nGET /app.js HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(conn->Sent().size(), 10u);
    conn->OpenSendWindow(100000);
    const std::string sent = SentText();
    const size_t second = sent.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(SplitAnswer(sent.substr(0, second)).body, "<p>test page</p>\n");
    EXPECT_EQ(SplitAnswer(sent.substr(second)).body, "let x = 1;\n");
}

TEST_F(PeerStreamTest, AfterAnErrorTheConnectionEndsWhenThePeerCloses) {
    Deliver("BREW / HTTP/1.1\r\n\r\n");  // not a method the first bytes know: framed
    EXPECT_EQ(stream.GetPhase(), CPeerStream::Phase::kFramed);
    stream.Close();
    reader.got.clear();
    conn = network.Dial(kPort);
    Deliver("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(SplitAnswer(SentText()).status, 400);
    EXPECT_TRUE(stream.IsIdlePageFetch());
    Deliver("more");  // read and dropped
    EXPECT_EQ(reader.closes, 0);
    conn->PeerClose();
    network.RunPending();
    EXPECT_EQ(reader.closes, 1);
    EXPECT_TRUE(reader.got.empty());
}

TEST_F(PeerStreamTest, UpgradesWithTheAcceptKeyOrRefuses) {
    EXPECT_EQ(WebSocketAcceptKey(kExampleWebSocketKey), kExampleWebSocketAccept);
    const std::string good = UpgradeRequest("h");
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string request = good;
        request.replace(request.find(from), from.size(), to);
        return request;
    };
    struct Case {
        std::string request;
        int status;
    };
    const Case cases[] = {
        {good, 101},
        {with("Origin: http://h", "Origin: HTTP://H"), 101},
        {with("Origin: http://h\r\n", ""), 101},  // not from a browser page
        {with("Origin: http://h", "Origin: http://elsewhere.example"), 403},
        {with("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), 426},
        {with("Upgrade: websocket", "Upgrade: h2c"), 426},
        {with("keep-alive, Upgrade", "keep-alive"), 426},
        {with(kExampleWebSocketKey, "c2hvcnQ="), 400},  // 5 bytes, not 16
        {with(kExampleWebSocketKey, "not base64!!"), 400},
        {with("Sec-WebSocket-Key: " + std::string(kExampleWebSocketKey) + "\r\n", ""), 400},
        {with("HTTP/1.1", "HTTP/1.0"), 400},
        {with("GET", "HEAD"), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        stream.Close();
        conn = network.Dial(kPort);
        Deliver(c.request);
        const Answer answer = SplitAnswer(SentText());
        EXPECT_EQ(answer.status, c.status);
        const bool upgraded = stream.GetPhase() == CPeerStream::Phase::kWebSocket;
        EXPECT_EQ(upgraded, c.status == 101);
        if (c.status == 101) {
            EXPECT_NE(answer.head.find(
                          "Sec-WebSocket-Accept: " + std::string(kExampleWebSocketAccept) + "\r\n"),
                      std::string::npos);
        }
    }
}

// Frame bytes for the reader above, cut into WebSocket messages and frames in every way a
// browser may cut them, arrive whole and in order.
TEST_F(PeerStreamTest, MessageBytesReachTheReaderWhateverTheirCut) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    const auto part = [&](size_t from, size_t to) {
        return std::vector<uint8_t>(data.begin() + static_cast<long>(from),
                                    data.begin() + static_cast<long>(to));
    };
    const auto join = [](std::vector<std::vector<uint8_t>> pieces) {
        std::vector<uint8_t> out;
        for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        size_t perNotification;
    };
    const Case cases[] = {
        {"one message", ClientFrame(2, data), SIZE_MAX},
        {"one message, read a little at a time", ClientFrame(2, data), 5},
        {"three messages",
         join({ClientFrame(2, part(0, 5)), ClientFrame(2, part(5, 200)),
               ClientFrame(2, part(200, 300))}),
         SIZE_MAX},
        {"fragments with a ping between",
         join({ClientFrame(2, part(0, 100), false), ClientFrame(0, part(100, 101), false),
               ClientFrame(9, Bytes("p")), ClientFrame(0, part(101, 300), true)}),
         8},
        {"empty frames",
         join({ClientFrame(2, {}), ClientFrame(2, part(0, 300), false), ClientFrame(0, {}, true)}),
         SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(byteByByte ? "byte by byte" : "at once");
            stream.Close();
            reader.got.clear();
            reader.perNotification = c.perNotification;
            conn = network.Dial(kPort);
            std::vector<uint8_t> wire = Bytes(UpgradeRequest());
            wire.insert(wire.end(), c.wire.begin(), c.wire.end());
            if (byteByByte) {
                for (uint8_t b : wire) Deliver(std::vector<uint8_t>{b});
            } else {
                Deliver(wire);
            }
            EXPECT_EQ(reader.got, data);
            EXPECT_EQ(reader.closes, 0);
        }
    }
}

TEST_F(PeerStreamTest, RuleBreakingFramesEndTheSocketWithTheirCloseCode) {
    const std::vector<uint8_t> payload{1, 2, 3};
    const std::vector<uint8_t> longPing(126, 'p');
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        uint16_t code;
    };
    std::vector<uint8_t> reserved = ClientFrame(2, payload);
    reserved[0] |= 0x40;
    const Case cases[] = {
        {"unmasked", ClientFrame(2, payload, true, false), 1002},
        {"text", ClientFrame(1, Bytes("hello")), 1003},
        {"reserved bit", reserved, 1002},
        {"unknown opcode", ClientFrame(3, payload), 1002},
        {"continuation without a message", ClientFrame(0, payload), 1002},
        {"binary inside a message",
         [&] {
             auto w = ClientFrame(2, {}, false);
             auto more = ClientFrame(2, payload);
             w.insert(w.end(), more.begin(), more.end());
             return w;
         }(),
         1002},
        {"fragmented ping", ClientFrame(9, payload, false), 1002},
        {"long ping", ClientFrame(9, longPing), 1002},
        {"close with one byte", ClientFrame(8, {3}), 1002},
        {"close with a reserved code", ClientFrame(8, {0x03, 0xed}), 1002},  // 1005
        {"close", ClientFrame(8, {0x03, 0xe8, 'b', 'y', 'e'}), 1000},
        {"close with an application code", ClientFrame(8, {0x0f, 0xa0}), 4000},
        {"empty close", ClientFrame(8, {}), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream.Close();
        reader.got.clear();
        reader.closes = 0;
        conn = network.Dial(kPort);
        Upgrade();
        // Bytes before the faulty frame still reach the reader; nothing after it does.
        std::vector<uint8_t> wire = ClientFrame(2, {9, 9});
        wire.insert(wire.end(), c.wire.begin(), c.wire.end());
        const auto after = ClientFrame(2, {7});
        wire.insert(wire.end(), after.begin(), after.end());
        Deliver(wire);
        EXPECT_EQ(reader.got, (std::vector<uint8_t>{9, 9}));
        const auto frames = ServerFrames(conn->Sent());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].opcode, 8);
        EXPECT_FALSE(frames[0].masked);
        ASSERT_EQ(frames[0].payload.size(), 2u);
        EXPECT_EQ(frames[0].payload[0] << 8 | frames[0].payload[1], c.code);
        EXPECT_EQ(reader.closes, 1);
    }
}

TEST_F(PeerStreamTest, PingsAreAnsweredBetweenMessagesWithTheLatestPayload) {
    Upgrade();
    Deliver(ClientFrame(9, Bytes("one")));
    auto frames = ServerFrames(conn->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 10);
    EXPECT_EQ(frames[0].payload, Bytes("one"));
    conn->ClearSent();

    // A message under way keeps the transport; the pongs wait and only the latest goes.
    conn->SetSendCapacity(3);
    const std::vector<uint8_t> frame(1000, 5);
    EXPECT_EQ(stream.Send(frame.data(), static_cast<int>(frame.size())), 1000);
    Deliver(ClientFrame(9, Bytes("two")));
    Deliver(ClientFrame(9, Bytes("three")));
    Deliver(ClientFrame(10, Bytes("unasked")));  // an unasked pong is ignored
    conn->OpenSendWindow(100000);
    frames = ServerFrames(conn->Sent());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 2);
    EXPECT_EQ(frames[0].payload, frame);
    EXPECT_EQ(frames[1].opcode, 10);
    EXPECT_EQ(frames[1].payload, Bytes("three"));
}

TEST_F(PeerStreamTest, EachSendGoesOutAsOneBinaryMessageAndAFullTransportHoldsTheNext) {
    Upgrade();
    const std::vector<uint8_t> small{1, 2, 3};
    const std::vector<uint8_t> medium(200, 4);
    const std::vector<uint8_t> large(70000, 6);
    conn->SetSendCapacity(100);
    EXPECT_EQ(stream.Send(small.data(), 3), 3);
    EXPECT_EQ(stream.Send(medium.data(), 200), 200);  // taken: this layer holds one message
    EXPECT_EQ(stream.Send(large.data(), 70000), -1);
    EXPECT_EQ(stream.GetLastError(), kSocketWouldBlock);
    EXPECT_GT(stream.PendingBytes(), 0u);
    EXPECT_EQ(reader.sends, 0);
    conn->OpenSendWindow(1000);
    EXPECT_EQ(reader.sends, 1);
    EXPECT_EQ(stream.PendingBytes(), 0u);
    EXPECT_EQ(stream.Send(large.data(), 70000), 70000);
    conn->OpenSendWindow(100000);
    const auto frames = ServerFrames(conn->Sent());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload, small);
    EXPECT_EQ(frames[1].payload, medium);
    EXPECT_EQ(frames[2].payload, large);
    for (const ServerFrame& f : frames) {
        EXPECT_TRUE(f.fin);
        EXPECT_FALSE(f.masked);
        EXPECT_EQ(f.opcode, 2);
    }
}

TEST_F(PeerStreamTest, MessageBytesBeforeThePeersCloseStillReachTheReader) {
    Upgrade();
    reader.perNotification = 2;
    conn->Deliver(ClientFrame(2, {1, 2, 3, 4, 5}));
    conn->PeerClose();
    network.RunPending();
    EXPECT_EQ(reader.got, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(reader.closes, 1);
}

TEST_F(PeerStreamTest, FramedBytesPassUnchangedAndTlsIsNotServed) {
    const std::vector<std::vector<uint8_t>> framed = {
        {0, 0, 0, 0, 44, 0, 0, 0, 1, 2, 3},  // a login's first bytes
        Bytes("SSH-2.0-OpenSSH_9.2\r\n"),
        Bytes("GETS"),
        {'G'},  // alone it could still be a request
    };
    for (const auto& bytes : framed) {
        stream.Close();
        reader.got.clear();
        conn = network.Dial(kPort);
        Deliver(bytes);
        if (bytes.size() == 1) {
            EXPECT_EQ(stream.GetPhase(), CPeerStream::Phase::kFirstBytes);
            EXPECT_TRUE(reader.got.empty());
            Deliver(Bytes("x"));
        }
        EXPECT_EQ(stream.GetPhase(), CPeerStream::Phase::kFramed);
        std::vector<uint8_t> expected = bytes;
        if (bytes.size() == 1) expected.push_back('x');
        EXPECT_EQ(reader.got, expected);
        // Sends pass unchanged too.
        EXPECT_EQ(stream.Send("abc", 3), 3);
        EXPECT_EQ(SentText(), "abc");
    }
    stream.Close();
    reader.got.clear();
    conn = network.Dial(kPort);
    Deliver(std::vector<uint8_t>{0x16, 3, 1, 0, 5});
    EXPECT_EQ(reader.closes, 1);
    EXPECT_TRUE(reader.got.empty());
}

}  // namespace
}  // namespace lumivo
