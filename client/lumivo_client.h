// The client's context: one object that owns all of the client's state (settings record,
// session, view and input state) and the platform services it runs on. It is created once at
// start-up and handed to every part by reference; tests make as many as they like.
#pragma once

#include <string>

#include "client/client_config.h"
#include "client/client_session.h"
#include "client/client_state.h"
#include "client/remote_view.h"
#include "platform/back_buffer.h"
#include "platform/message_output.h"
#include "platform/screen_metrics.h"
#include "platform/stream_socket.h"
#include "platform/tick_clock.h"
#include "platform/timer_service.h"

namespace lumivo {

// The platform services the client runs on; each must outlive the client.
struct ClientPlatform {
    ISocketFactory& sockets;
    ITickClock& clock;
    ITimerService& timers;  // the view's two timers and the sockets' frame deadlines
    IMessageOutput& messages;
    IBackBuffer& backBuffer;
    IScreenMetrics& screen;
};

class CLumivoClient {
  public:
    // configDirectory is where clconfig.cfg lives; the configuration is loaded by StartUp.
    CLumivoClient(const ClientPlatform& platform, std::string configDirectory);
    CLumivoClient(const CLumivoClient&) = delete;
    CLumivoClient& operator=(const CLumivoClient&) = delete;

    // Start-up after the platform's own: the network-ready flag, then the configuration
    // (defaults written when the file is missing or damaged; what the load has to tell goes to
    // the message output). False when the network cannot
    // be made ready; the caller then shows "Lumivo net init failed." and ends.
    bool StartUp();
    // Shutdown after the connect dialog closed: disconnect, release the back buffer, save.
    void ShutDown();

    // Writes the settings record to clconfig.cfg; failures are silent.
    void SaveConfig();
    // Sets the view size by the screen's orientation and the region to the view size at the
    // server screen's top-left corner (the start of every session).
    void ResetViewForOrientation();
    // The view size of the screen's orientation now: portrait when taller than wide.
    void ViewSizeForOrientation(int32_t& width, int32_t& height);

    [[nodiscard]] const ClientPlatform& Platform() const { return m_platform; }
    [[nodiscard]] const std::string& ConfigDirectory() const { return m_sConfigDirectory; }
    ClientConfig& Config() { return m_config; }
    ClientState& State() { return m_state; }
    CClientSession& Session() { return m_session; }
    CRemoteView& View() { return m_view; }

  private:
    ClientPlatform m_platform;
    std::string m_sConfigDirectory;
    ClientConfig m_config;
    ClientState m_state;
    CClientSession m_session;
    CRemoteView m_view;
};

}  // namespace lumivo
