#include "client/client_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <zlib.h>

#include "client_test_support.h"
#include "common/md5.h"
#include "common/wire_io.h"

namespace lumivo::test {
namespace {

void PutU32BigEndian(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> Bytes(const std::string& s, bool withZero = true) {
    std::vector<uint8_t> out(s.begin(), s.end());
    if (withZero) out.push_back(0);
    return out;
}

TEST(ClientLogin, CarriesDigestAndViewSettingsWithNextSequence) {
    struct Case {
        bool portrait;
        int32_t viewWidth, viewHeight;
    };
    for (const Case c : {Case{true, 240, 268}, Case{false, 320, 188}}) {
        ClientHarness h;
        if (!c.portrait) h.screen.Landscape();
        h.State().settingsSequence = 41;
        h.OpenSession("pa55word");
        const auto sent = h.Sent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].first, PTYPE_INITIALIZATION);
        const auto login =
            ParseInitialization(sent[0].second.data(), static_cast<int32_t>(sent[0].second.size()));
        ASSERT_TRUE(login);
        EXPECT_EQ(login->digest, ComputePasswordDigest("pa55word"));
        EXPECT_EQ(login->settings, (ClientSettings{0, 0, c.viewWidth, c.viewHeight, c.viewWidth,
                                                   c.viewHeight, 42, 0}));
        EXPECT_EQ(sent[0].second[26], 0);  // reserved bytes
        EXPECT_EQ(sent[0].second[27], 0);
    }
}

TEST(ClientLogin, ImmediateConnectSendsTheLoginAtOnce) {
    ClientHarness h;
    h.network.connectResult = 0;
    ASSERT_TRUE(h.client.StartUp());
    h.client.Config().SetPassword("x");
    h.client.ResetViewForOrientation();
    h.client.Session().ConnectToServer(7000, "127.0.0.1");
    ASSERT_TRUE(h.ConnectionSocket().Connection());
    const auto frames = SplitFrames(h.ConnectionSocket().Connection()->Sent());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, PTYPE_INITIALIZATION);
    EXPECT_EQ(h.ConnectionSocket().connectHost, "127.0.0.1");
    EXPECT_EQ(h.ConnectionSocket().connectPort, 7000u);
}

TEST(ClientLogin, SequenceWrapsFromTheTopAndBlocksMatchByEquality) {
    ClientHarness h;
    h.State().settingsSequence = 65535;
    h.LogIn();
    EXPECT_EQ(h.State().settingsSequence, 0);
    const TestImage image = PatternImage(32, 32, 3);
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(0, 9, 0, EncodePng(image)));
    EXPECT_EQ(h.View().blockVersions[0], 9);
}

TEST(ClientConnect, FailuresShowTheirTextAndLeaveNoSocket) {
    {
        ClientHarness h;
        ASSERT_TRUE(h.client.StartUp());
        h.network.takenPorts.insert(0);  // no local socket can be made
        h.client.Session().ConnectToServer(21920, "10.1.2.3");
        EXPECT_EQ(h.messages.texts,
                  std::vector<std::string>{"Could not create socket on port 21920."});
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    }
    {
        ClientHarness h;
        ASSERT_TRUE(h.client.StartUp());
        h.network.connectResult = 111;
        h.client.Session().ConnectToServer(21920, "10.1.2.3");
        EXPECT_EQ(h.messages.texts,
                  std::vector<std::string>{"Connection to 10.1.2.3 failed (111)."});
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
        EXPECT_FALSE(h.ConnectionSocket().IsValid());
    }
}

TEST(ClientConnect, FailureUnderWayIsReportedAndEndsTheView) {
    ClientHarness h;
    ASSERT_TRUE(h.client.StartUp());
    h.client.ResetViewForOrientation();
    h.client.Session().ConnectToServer(21920, "192.0.2.7");
    ASSERT_TRUE(h.client.Session().Connection().IsOpen());
    h.client.Session().RegisterOpenView(&h.client.View());
    h.client.View().OnInitDialog(h.window);
    h.network.CompleteConnect(h.ConnectionSocket(), 113);
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Connection to 192.0.2.7 failed (113)."});
    EXPECT_EQ(h.window.endCount, 1);
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
}

TEST(ClientConnect, FailuresSayWhatTheNumberMeansAndKeepIt) {
    struct Case {
        int error;
        bool underWay;  // the failure comes with OnConnect instead of at once
        const char* text;
    } cases[] = {
        {111, false, "Connection to 192.0.2.7 failed: connection refused (111)."},
        {10061, true, "Connection to 192.0.2.7 failed: connection refused (10061)."},
        {10060, true, "Connection to 192.0.2.7 failed: timed out (10060)."},
        {113, true, "Connection to 192.0.2.7 failed: host unreachable (113)."},
        {4242, false, "Connection to 192.0.2.7 failed (4242)."},  // no words for it
        {4242, true, "Connection to 192.0.2.7 failed (4242)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClientHarness h;
        h.network.errorWords = {{111, "connection refused"},
                                {10061, "connection refused"},
                                {10060, "timed out"},
                                {113, "host unreachable"}};
        ASSERT_TRUE(h.client.StartUp());
        if (!c.underWay) h.network.connectResult = c.error;
        h.client.Session().ConnectToServer(21920, "192.0.2.7");
        if (c.underWay) h.network.CompleteConnect(h.ConnectionSocket(), c.error);
        EXPECT_EQ(h.messages.texts, std::vector<std::string>{c.text});
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    }
}

TEST(ClientConnect, PortOutsideTheTcpRangeIsNamedAndNothingIsOpened) {
    for (const int32_t port : {0, -1, 65536, 99999, INT32_MIN}) {
        SCOPED_TRACE(port);
        ClientHarness h;
        ASSERT_TRUE(h.client.StartUp());
        h.client.Session().ConnectToServer(port, "192.0.2.7");
        EXPECT_EQ(
            h.messages.texts,
            std::vector<std::string>{"Connection to 192.0.2.7 failed: port " +
                                     std::to_string(port) + " is not a valid port (1 to 65535)."});
        EXPECT_FALSE(h.ConnectionSocket().IsValid());
        EXPECT_TRUE(h.ConnectionSocket().connectHost.empty());
    }
    ClientHarness h;  // both ends of the range are ports
    ASSERT_TRUE(h.client.StartUp());
    h.client.Session().ConnectToServer(65535, "192.0.2.7");
    EXPECT_EQ(h.ConnectionSocket().connectPort, 65535u);
    EXPECT_TRUE(h.messages.texts.empty());
}

// A peer whose first bytes are no server reply is named as no server of ours; once the
// server's reply has come, the same bytes keep their own texts.
TEST(ClientConnect, APeerThatIsNoServerIsNamedAsSuch) {
    const std::string ssh = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
    const std::vector<uint8_t> sshBytes(ssh.begin(), ssh.end());
    const std::vector<uint8_t> mouseFrame = MakeFrame(PTYPE_MOUSEINPUT, std::vector<uint8_t>(12));
    struct Case {
        std::vector<uint8_t> bytes;
        bool afterReply;
        std::string text;
    } cases[] = {
        {sshBytes, false, "192.0.2.7 port 22 is not a Lumivo server."},
        {mouseFrame, false, "192.0.2.7 port 22 is not a Lumivo server."},
        {sshBytes, true, "Oversized message (759714643, 758132274)"},
        {mouseFrame, true, "Unknown message type (3, 12)"},
        {MakeFrame(PTYPE_DROPMESSAGE, Bytes("Invalid password.")), false, "Invalid password."},
        {MakeFrame(PTYPE_SERVERREPLY, std::vector<uint8_t>(15)), false,
         "Bad PTYPE_SERVERREPLY (15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClientHarness h;
        ASSERT_TRUE(h.client.StartUp());
        h.client.ResetViewForOrientation();
        h.client.Session().ConnectToServer(22, "192.0.2.7");
        h.client.Session().RegisterOpenView(&h.client.View());
        h.client.View().OnInitDialog(h.window);
        h.server = h.network.CompleteConnect(h.ConnectionSocket());
        if (c.afterReply) h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, 1024, 768, 0));
        h.ServerSendsBytes(c.bytes);
        EXPECT_EQ(h.messages.texts, std::vector<std::string>{c.text});
        EXPECT_EQ(h.window.endCount, 1);
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    }
}

TEST(ClientConnect, DoesNothingWhenNotReadyOrAlreadyConnecting) {
    ClientHarness h;
    h.client.Session().ConnectToServer(21920, "10.0.0.1");  // network not ready yet
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    ASSERT_TRUE(h.client.StartUp());
    h.client.Session().ConnectToServer(21920, "10.0.0.1");
    ASSERT_TRUE(h.client.Session().Connection().IsOpen());
    h.client.Session().ConnectToServer(21920, "10.0.0.9");  // one connection at a time
    EXPECT_EQ(h.ConnectionSocket().connectHost, "10.0.0.1");
    EXPECT_TRUE(h.messages.texts.empty());
}

// Every message the server can send that the client refuses or drops.
TEST(ClientDispatcher, GuardsShowTheirTextsEndTheViewAndClose) {
    std::vector<uint8_t> noZero(300, 'a');
    std::vector<uint8_t> text255(255, 'b');
    text255.push_back(0);
    std::vector<uint8_t> previewBadLength(10, 0);
    PutI32(previewBadLength.data(), 100);
    std::vector<uint8_t> previewNegative(10, 0);
    PutI32(previewNegative.data(), -1);
    std::vector<uint8_t> blockBadLength(20, 0);
    PutU16(blockBadLength.data() + 4, 11);
    struct Case {
        int32_t type;
        std::vector<uint8_t> payload;
        const char* text;  // null: ignored, the session goes on
    };
    const std::vector<Case> cases = {
        {PTYPE_SERVERREPLY, std::vector<uint8_t>(15), "Bad PTYPE_SERVERREPLY (15)"},
        {PTYPE_SERVERREPLY, std::vector<uint8_t>(17), "Bad PTYPE_SERVERREPLY (17)"},
        {PTYPE_BLOCKUPDATE, std::vector<uint8_t>(7), "Bad PTYPE_BLOCKUPDATE (7)"},
        {PTYPE_BLOCKUPDATE, {}, "Bad PTYPE_BLOCKUPDATE (0)"},
        {PTYPE_BLOCKUPDATE, blockBadLength, nullptr},
        {PTYPE_SCREENPREVIEW, std::vector<uint8_t>(3), "Bad PTYPE_SCREENPREVIEW (3)"},
        {PTYPE_SCREENPREVIEW, previewBadLength, nullptr},
        {PTYPE_SCREENPREVIEW, previewNegative, nullptr},
        {PTYPE_DROPMESSAGE, Bytes("Invalid password."), "Invalid password."},
        {PTYPE_DROPMESSAGE, Bytes("100% %s %n done"), "100% %s %n done"},
        {PTYPE_DROPMESSAGE, {}, "NULL drop message"},
        {PTYPE_DROPMESSAGE, noZero, "Bad drop message"},
        {PTYPE_DROPMESSAGE, text255, nullptr},  // shown: checked below
        {PTYPE_INITIALIZATION, std::vector<uint8_t>(44), "Unknown message type (0, 44)"},
        {PTYPE_CLIENTSETTINGS, std::vector<uint8_t>(28), "Unknown message type (1, 28)"},
        {PTYPE_REQUESTFULLSHOT, {}, "Unknown message type (2, 0)"},
        {PTYPE_MOUSEINPUT, std::vector<uint8_t>(12), "Unknown message type (3, 12)"},
        {PTYPE_KEYINPUT, std::vector<uint8_t>(4), "Unknown message type (4, 4)"},
        {PTYPE_VERIFYBLOCKS, std::vector<uint8_t>(5), "Unknown message type (5, 5)"},
        {-1, std::vector<uint8_t>(2), "Unknown message type (-1, 2)"},
        {10, {}, "Unknown message type (10, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ClientHarness h;
        h.LogIn();
        bool viewEndedFirst = false;
        h.messages.onShow = [&](const std::string&) { viewEndedFirst = h.window.endCount == 1; };
        h.ServerSends(c.type, c.payload);
        if (c.type == PTYPE_DROPMESSAGE && c.text == nullptr) {
            EXPECT_EQ(h.messages.texts, std::vector<std::string>{std::string(255, 'b')});
            EXPECT_FALSE(h.client.Session().Connection().IsOpen());
        } else if (c.text == nullptr) {
            EXPECT_TRUE(h.messages.texts.empty());
            EXPECT_TRUE(h.client.Session().Connection().IsOpen());
            EXPECT_EQ(h.window.endCount, 0);
        } else {
            EXPECT_EQ(h.messages.texts, std::vector<std::string>{c.text});
            EXPECT_TRUE(viewEndedFirst) << "the view ends before the text is shown";
            EXPECT_FALSE(h.client.Session().Connection().IsOpen());
            EXPECT_TRUE(h.server->ClosedByProgram());
            // The logged-in flag stays until Disconnect; nothing can be sent meanwhile.
            h.ClearSent();
            h.VerifyTick();
            EXPECT_TRUE(h.server->Sent().empty());
        }
    }
}

TEST(ClientDispatcher, RefusesRepliesItCannotWorkWith) {
    struct Case {
        int32_t blockSize, screenWidth, screenHeight;
    };
    for (const Case c :
         {Case{0, 1024, 768}, Case{-32, 1024, 768}, Case{32, 0, 768}, Case{32, 1024, -5},
          Case{1, 1024, 768}, Case{INT32_MIN, -1, -1}, Case{32, INT32_MAX, 768}}) {
        SCOPED_TRACE(c.blockSize);
        ClientHarness h;
        h.OpenSession();
        h.ServerSends(PTYPE_SERVERREPLY,
                      ServerReplyPayload(c.blockSize, c.screenWidth, c.screenHeight, 0));
        EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Bad PTYPE_SERVERREPLY (16)"});
        EXPECT_FALSE(h.client.Session().IsLoggedIn());
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    }
}

TEST(ClientDispatcher, ReplyGivesTheGridAndFreshBuffers) {
    ClientHarness h;
    h.OpenSession();
    h.State().view.regionX = 50;
    h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, 1024, 768, 1));
    EXPECT_TRUE(h.client.Session().IsLoggedIn());
    EXPECT_EQ(h.View().columns, 33);
    EXPECT_EQ(h.View().rows, 25);
    EXPECT_EQ(h.View().blockVersions, std::vector<uint8_t>(33 * 25, 0));
    EXPECT_EQ(h.View().regionX, 0);
    EXPECT_EQ(h.State().server.imageFormat, 1);
    EXPECT_EQ(h.buffer.Width(), 240);
    EXPECT_EQ(h.buffer.Height(), 268);
}

TEST(ClientDispatcher, ReplyDuringTheSessionRebuildsTheGridAndRestatesTheSettings) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.PressDpad(kVkRight);
    h.Tick();
    const uint16_t before = h.State().settingsSequence;
    const auto image = EncodePng(PatternImage(32, 32, 5));
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(1, 3, before, image));
    ASSERT_EQ(h.View().blockVersions[1], 3);
    h.ClearSent();

    // The server's screen grew: new grid, empty table, fresh back buffer, region at the corner,
    // and the settings sent again under a new sequence.
    h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, 1600, 1200, 0));
    EXPECT_TRUE(h.client.Session().IsLoggedIn());
    EXPECT_EQ(h.View().columns, 51);
    EXPECT_EQ(h.View().rows, 38);
    EXPECT_EQ(h.View().blockVersions, std::vector<uint8_t>(51 * 38, 0));
    EXPECT_EQ(h.View().regionX, 0);
    const auto settings = h.SentSettings();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].regionX, 0);
    EXPECT_EQ(settings[0].viewWidth, 240);
    EXPECT_EQ(settings[0].settingsSequence, static_cast<uint16_t>(before + 1));

    // Blocks made before the server read those settings are not drawn; blocks after them are.
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(1, 4, before, image));
    EXPECT_EQ(h.View().blockVersions[1], 0);
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(1, 5, h.State().settingsSequence, image));
    EXPECT_EQ(h.View().blockVersions[1], 5);
    EXPECT_TRUE(h.messages.texts.empty());
}

TEST(ClientDispatcher, OversizedFrameDropsBeforeAllocating) {
    ClientHarness h;
    h.LogIn();
    std::vector<uint8_t> header(8);
    PutI32(header.data(), PTYPE_SCREENPREVIEW);
    PutI32(header.data() + 4, CClientSession::kMaxPayload + 1);
    h.ServerSendsBytes(header);
    ASSERT_EQ(h.messages.texts.size(), 1u);
    EXPECT_EQ(h.messages.texts[0],
              FormatText("Oversized message (8, %i)", CClientSession::kMaxPayload + 1));
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
}

TEST(ClientDispatcher, BlockOfTheLongestImageABlockUpdateStatesIsDrawn) {
    ClientHarness h;
    h.LogIn();
    // A 32 x 32 PNG made 65535 bytes long by a private chunk before its end, which readers skip.
    std::vector<uint8_t> image = EncodePng(PatternImage(32, 32, 9));
    const size_t pad = 65535 - image.size() - 12;  // length, type and checksum around the data
    std::vector<uint8_t> chunk(8 + pad, 0);
    PutU32BigEndian(chunk.data(), static_cast<uint32_t>(pad));
    std::copy_n("lmPd", 4, chunk.begin() + 4);
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + pad));
    chunk.resize(chunk.size() + 4);
    PutU32BigEndian(chunk.data() + 8 + pad, static_cast<uint32_t>(crc));
    image.insert(image.end() - 12, chunk.begin(), chunk.end());  // before IEND
    ASSERT_EQ(image.size(), 65535u);
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(1, 7, h.State().settingsSequence, image));
    EXPECT_EQ(h.View().blockVersions[1], 7);
    EXPECT_TRUE(h.messages.texts.empty());
    EXPECT_TRUE(h.client.Session().Connection().IsOpen());
}

TEST(ClientDispatcher, LargestPreviewOfEitherViewIsAccepted) {
    ClientHarness h;
    h.LogIn();
    // A preview that fills the frame bound exactly gets through to the decoder (and fails
    // there quietly: it is no image).
    std::vector<uint8_t> payload(CClientSession::kMaxPayload, 0);
    PutI32(payload.data(), CClientSession::kMaxPayload - 4);
    h.ServerSends(PTYPE_SCREENPREVIEW, payload);
    EXPECT_TRUE(h.messages.texts.empty());
    EXPECT_TRUE(h.client.Session().Connection().IsOpen());
}

TEST(ClientDispatcher, IncompletePayloadPastTheDeadlineEndsTheViewWithDisconnected) {
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "awaiting the reply");
        ClientHarness h;
        if (loggedIn) {
            h.LogIn();
        } else {
            h.OpenSession();
        }
        std::vector<uint8_t> frame = MakeFrame(PTYPE_BLOCKUPDATE, std::vector<uint8_t>(40));
        frame.resize(20);
        h.ServerSendsBytes(frame);
        // The view goes on while the rest is awaited.
        h.clock.Advance(CLumivoSocket::kPayloadDeadlineMs - 1);
        h.timers.RunDue();
        EXPECT_TRUE(h.messages.texts.empty());
        EXPECT_TRUE(h.client.Session().Connection().IsOpen());
        h.clock.Advance(1);
        h.timers.RunDue();
        EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Disconnected."});
        EXPECT_FALSE(h.client.Session().Connection().IsOpen());
        EXPECT_EQ(h.window.endCount, 1);
        EXPECT_FALSE(h.client.Session().IsLoggedIn());
    }
}

TEST(ClientClose, ServerCloseWhileLoggedInShowsDisconnectedOnce) {
    ClientHarness h;
    h.LogIn();
    h.server->PeerClose();
    h.network.RunPending();
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{"Disconnected."});
    EXPECT_EQ(h.window.endCount, 1);
    EXPECT_FALSE(h.client.Session().IsLoggedIn());
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    h.client.Session().OnClose(h.client.Session().Connection(), 0);  // a second notification
    EXPECT_EQ(h.messages.texts.size(), 1u);
}

// The text that names the server of the harness's stored address and port.
std::string NamedServerText(ClientHarness& h, const char* format) {
    return FormatText(format, h.client.Config().AddressText().c_str(), h.client.Config().port);
}

TEST(ClientClose, ServerCloseBeforeTheReplyEndsTheAttemptWithItsText) {
    ClientHarness h;
    h.OpenSession();
    h.server->PeerClose();
    h.network.RunPending();
    EXPECT_EQ(h.messages.texts,
              std::vector<std::string>{NamedServerText(
                  h, "The server at %s port %i closed the connection without a reply.")});
    EXPECT_EQ(h.window.endCount, 1) << "the view must not wait for a reply that cannot come";
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    EXPECT_FALSE(h.client.Session().IsLoggedIn());
    h.client.Session().OnClose(h.client.Session().Connection(), 0);  // a second notification
    EXPECT_EQ(h.messages.texts.size(), 1u);
    h.clock.Advance(CClientSession::kReplyDeadlineMs);
    h.timers.RunDue();
    EXPECT_EQ(h.messages.texts.size(), 1u) << "the reply deadline ends with the connection";
}

TEST(ClientReplyDeadline, SilentServerEndsTheAttemptAtTheDeadline) {
    ClientHarness h;
    h.OpenSession();
    h.clock.Advance(CClientSession::kReplyDeadlineMs - 1);
    h.timers.RunDue();
    EXPECT_TRUE(h.messages.texts.empty());
    EXPECT_TRUE(h.client.Session().Connection().IsOpen());
    h.clock.Advance(1);
    h.timers.RunDue();
    EXPECT_EQ(h.messages.texts, std::vector<std::string>{
                                    NamedServerText(h, "No reply from the server at %s port %i.")});
    EXPECT_EQ(h.window.endCount, 1);
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    EXPECT_TRUE(h.server->ClosedByProgram());
    EXPECT_FALSE(h.timers.IsRunning(CClientSession::kReplyTimerId));
}

TEST(ClientReplyDeadline, StartsWhenTheConnectCompletesAndEndsWithTheFirstFrame) {
    // The deadline counts from the completed connect, whichever way it completes.
    {
        ClientHarness h;
        ASSERT_TRUE(h.client.StartUp());
        h.client.Config().SetPassword("x");
        h.client.ResetViewForOrientation();
        h.client.Session().ConnectToServer(7000, "127.0.0.1");
        EXPECT_FALSE(h.timers.IsRunning(CClientSession::kReplyTimerId)) << "connect under way";
        h.clock.Advance(CClientSession::kReplyDeadlineMs + 1000);
        h.timers.RunDue();
        ASSERT_TRUE(h.network.CompleteConnect(h.ConnectionSocket()));
        EXPECT_TRUE(h.timers.IsRunning(CClientSession::kReplyTimerId));
        EXPECT_EQ(h.timers.Period(CClientSession::kReplyTimerId), CClientSession::kReplyDeadlineMs);
        EXPECT_TRUE(h.messages.texts.empty());
    }
    {
        ClientHarness h;
        h.network.connectResult = 0;
        ASSERT_TRUE(h.client.StartUp());
        h.client.Config().SetPassword("x");
        h.client.ResetViewForOrientation();
        h.client.Session().ConnectToServer(7000, "127.0.0.1");
        EXPECT_TRUE(h.timers.IsRunning(CClientSession::kReplyTimerId)) << "immediate connect";
    }
    // A reply or a drop text in time: nothing more from the deadline, whatever comes later.
    struct Case {
        const char* name;
        int32_t type;
        std::vector<uint8_t> payload;
        std::vector<std::string> texts;
        bool loggedIn;
    };
    const std::vector<Case> cases = {
        {"reply", PTYPE_SERVERREPLY, ServerReplyPayload(32, 1024, 768, 0), {}, true},
        {"drop text", PTYPE_DROPMESSAGE, {'N', 'o', '.', 0}, {"No."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness h;
        h.OpenSession();
        h.clock.Advance(CClientSession::kReplyDeadlineMs - 1);
        h.ServerSends(c.type, c.payload);
        EXPECT_FALSE(h.timers.IsRunning(CClientSession::kReplyTimerId));
        h.clock.Advance(10 * CClientSession::kReplyDeadlineMs);
        h.timers.RunDue();
        EXPECT_EQ(h.messages.texts, c.texts);
        EXPECT_EQ(h.client.Session().IsLoggedIn(), c.loggedIn);
        EXPECT_EQ(h.client.Session().Connection().IsOpen(), c.loggedIn);
    }
}

TEST(ClientReplyDeadline, DisconnectStopsIt) {
    ClientHarness h;
    h.OpenSession();
    h.client.Session().Disconnect();
    EXPECT_FALSE(h.timers.IsRunning(CClientSession::kReplyTimerId));
    EXPECT_TRUE(h.messages.texts.empty());
}

TEST(ClientSession, NothingButTheLoginGoesOutBeforeTheReply) {
    ClientHarness h;
    h.OpenSession();
    h.ClearSent();
    h.PressKey('A');
    h.PressDpad(kVkRight);
    h.Tick();
    h.VerifyTick();
    EXPECT_TRUE(StylusDown(h.client, kMkLButton, 10, 10) == false);
    EXPECT_TRUE(h.server->Sent().empty());
    EXPECT_TRUE(h.State().input.pendingKeys.empty()) << "keys are discarded while not logged in";
}

TEST(ClientSession, DisconnectClearsTheSession) {
    ClientHarness h;
    h.LogIn();
    h.client.Session().Disconnect();
    EXPECT_FALSE(h.client.Session().IsLoggedIn());
    EXPECT_FALSE(h.client.Session().IsNetworkReady());
    EXPECT_FALSE(h.client.Session().Connection().IsOpen());
    EXPECT_TRUE(h.messages.texts.empty());
    h.client.Session().ConnectToServer(21920, "10.0.0.1");
    EXPECT_FALSE(h.client.Session().Connection().IsOpen()) << "not network-ready";
}

TEST(ClientVerify, SendsTheTableAsItStands) {
    ClientHarness h;
    h.LogIn(64, 640, 480);  // 11 x 8 blocks
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(1, 7, h.State().settingsSequence,
                                                        EncodePng(PatternImage(64, 64, 1))));
    h.ClearSent();
    h.VerifyTick();
    const auto lists = h.SentOfType(PTYPE_VERIFYBLOCKS);
    ASSERT_EQ(lists.size(), 1u);
    std::vector<uint8_t> expected(11 * 8, 0);
    expected[1] = 7;
    EXPECT_EQ(lists[0], expected);
}

TEST(ClientVerify, StaleBlockIsAskedForAgain) {
    ClientHarness h;
    h.LogIn();
    const auto image = EncodePng(PatternImage(32, 32, 5));
    h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(2, 4, h.State().settingsSequence, image));
    ASSERT_EQ(h.View().blockVersions[2], 4);
    h.ServerSends(
        PTYPE_BLOCKUPDATE,
        BlockUpdatePayload(2, 5, static_cast<uint16_t>(h.State().settingsSequence - 1), image));
    h.ClearSent();
    h.VerifyTick();
    const auto lists = h.SentOfType(PTYPE_VERIFYBLOCKS);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0][2], 0);
}

ClientConfig ConfigOnDisk(const std::string& dir) {
    ClientConfig config;
    LoadClientConfig(config, dir);
    return config;
}

TEST(ClientSavedView, VerifySavesOnlyWhenTheRegionChanged) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.VerifyTick();  // the region (0, 0, 240, 268) differs from the empty saved view
    ClientConfig saved = ConfigOnDisk(h.dir.Path());
    EXPECT_EQ(saved.savedScreenWidth, 1024);
    EXPECT_EQ(saved.savedScreenHeight, 768);
    EXPECT_EQ(saved.savedRegionWidth, 240);
    EXPECT_EQ(saved.savedViewHeight, 268);

    std::filesystem::remove(ClientConfigPath(h.dir.Path()));
    h.VerifyTick();
    EXPECT_FALSE(std::filesystem::exists(ClientConfigPath(h.dir.Path())))
        << "nothing is written while the region stays";

    h.PressDpad(kVkRight);
    h.Tick();
    h.VerifyTick();
    saved = ConfigOnDisk(h.dir.Path());
    EXPECT_EQ(saved.savedOriginX, 8);
    EXPECT_EQ(saved.savedOriginY, 0);
}

TEST(ClientSavedView, SecondLoginRestoresRegionAndZoom) {
    ClientHarness h;
    h.LogIn(32, 1024, 768);
    h.PressDpad(kVkRight);
    h.Tick();
    h.PressDpad(kVkDown, true);  // zoom out to 248 x 276
    h.Tick();
    h.VerifyTick();
    h.client.View().OnViewEnded();
    h.client.Session().Disconnect();
    h.client.Session().SetNetworkReady();

    // A new session in the same orientation: the reply restores the view at once.
    h.client.ResetViewForOrientation();
    h.client.Session().ConnectToServer(h.client.Config().port, h.client.Config().AddressText());
    h.client.View().OnInitDialog(h.window);
    h.server = h.network.CompleteConnect(h.ConnectionSocket());
    h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, 1024, 768, 0));
    const auto frames = h.Sent();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, PTYPE_INITIALIZATION);
    ASSERT_EQ(frames[1].first, PTYPE_CLIENTSETTINGS);
    const auto settings = h.SentSettings();
    EXPECT_EQ(settings[0].regionX, 8);
    EXPECT_EQ(settings[0].regionWidth, 248);
    EXPECT_EQ(settings[0].regionHeight, 276);
    EXPECT_EQ(settings[0].viewWidth, 240);
    EXPECT_EQ(settings[0].settingsSequence, h.State().settingsSequence);
    EXPECT_EQ(h.View().regionWidth, 248);
}

TEST(ClientSavedView, OtherOrientationOrServerClearsIt) {
    for (const bool otherServer : {false, true}) {
        ClientHarness h;
        h.LogIn(32, 1024, 768);
        h.PressDpad(kVkRight);
        h.Tick();
        h.VerifyTick();
        h.client.View().OnViewEnded();
        h.client.Session().Disconnect();
        h.client.Session().SetNetworkReady();

        if (!otherServer) h.screen.Landscape();
        h.client.ResetViewForOrientation();
        h.client.Session().ConnectToServer(h.client.Config().port, h.client.Config().AddressText());
        h.client.View().OnInitDialog(h.window);
        h.server = h.network.CompleteConnect(h.ConnectionSocket());
        h.ServerSends(PTYPE_SERVERREPLY, ServerReplyPayload(32, otherServer ? 800 : 1024, 600, 0));
        EXPECT_TRUE(h.SentOfType(PTYPE_CLIENTSETTINGS).empty());
        EXPECT_EQ(h.View().regionX, 0);
        EXPECT_EQ(h.client.Config().savedOriginX, 0);
        EXPECT_EQ(h.client.Config().savedScreenWidth, 0);
        // Only in memory: the file still holds the old view until the next save.
        EXPECT_EQ(ConfigOnDisk(h.dir.Path()).savedOriginX, 8);
    }
}

TEST(ClientSavedView, ImpossibleSavedRegionIsDropped) {
    // Sizes that match, numbers no session could have stored.
    const struct {
        int32_t x, y, width, height;
    } cases[] = {
        {INT32_MIN + 5, 0, 240, 268}, {INT32_MAX - 5, 0, 240, 268},
        {0, INT32_MIN, 240, 268},     {0, 0, 0, 268},
        {0, 0, 240, INT32_MAX},
    };
    for (const auto& c : cases) {
        ClientHarness h;
        ClientConfig& config = h.client.Config();
        config.savedScreenWidth = 1024;
        config.savedScreenHeight = 768;
        config.savedViewWidth = 240;
        config.savedViewHeight = 268;
        config.savedOriginX = c.x;
        config.savedOriginY = c.y;
        config.savedRegionWidth = c.width;
        config.savedRegionHeight = c.height;
        h.LogIn(32, 1024, 768);
        EXPECT_TRUE(h.SentOfType(PTYPE_CLIENTSETTINGS).empty()) << c.x << " " << c.width;
        EXPECT_EQ(h.View().regionX, 0);
        EXPECT_EQ(h.View().regionWidth, 240);
        EXPECT_EQ(h.client.Config().savedScreenWidth, 0);
        // Blocks still land in the view.
        h.ServerSends(PTYPE_BLOCKUPDATE, BlockUpdatePayload(0, 3, h.State().settingsSequence,
                                                            EncodePng(PatternImage(32, 32, 1))));
        EXPECT_EQ(h.View().blockVersions[0], 3);
    }
}

}  // namespace
}  // namespace lumivo::test
