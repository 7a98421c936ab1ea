// LumivoMobile with its windows: the connect dialog for the whole run, the remote view for each
// session, every text in a message box.
#pragma once

#include <memory>
#include <string>

#include "client/emulated_screen.h"
#include "client/linux/qt_message_output.h"
#include "client/linux/qt_shown_picture.h"
#include "client/lumivo_client.h"
#include "client/memory_back_buffer.h"
#include "platform/qt/qt_stream_socket.h"
#include "platform/qt/qt_tick_clock.h"
#include "platform/qt/qt_timers.h"

namespace lumivo {

class CQtConnectDialog;

struct WindowedOptions {
    bool portrait = true;        // the emulated device's orientation at start
    bool connectAtOnce = false;  // press Connect as soon as the dialog is shown
    bool encrypt = false;        // the "Encrypt" check box ticked at start
};

// The windowed client's parts on Qt, with its settings in configDirectory. Needs a QApplication.
class CWindowedClient {
  public:
    CWindowedClient(const WindowedOptions& options, const std::string& configDirectory);
    ~CWindowedClient();
    CWindowedClient(const CWindowedClient&) = delete;
    CWindowedClient& operator=(const CWindowedClient&) = delete;

    // Start-up (network ready, settings loaded), then the connect dialog is made. False, after
    // the message box "Lumivo net init failed.", when the network cannot be made ready.
    bool StartUp();
    // Runs the connect dialog modally until Exit, Cancel or a quit signal.
    void RunConnectDialog();
    // After the dialog closed: the dialog is destroyed, then the client shuts down in order.
    void ShutDown();

    [[nodiscard]] CLumivoClient& Client() { return m_client; }
    [[nodiscard]] CQtConnectDialog& Dialog() { return *m_pDialog; }
    [[nodiscard]] CQtMessageOutput& Messages() { return m_messages; }

  private:
    WindowedOptions m_options;
    QtSocketFactory m_sockets;
    QtTickClock m_clock;
    QtTimers m_timers;
    CQtMessageOutput m_messages;
    CQtShownPicture m_picture;  // what the view window paints, remade on every repaint
    CMemoryBackBuffer m_buffer;
    CEmulatedDeviceScreen m_screen;
    CLumivoClient m_client;
    std::unique_ptr<CQtConnectDialog> m_pDialog;
};

// Runs the whole program: start-up, the connect dialog, shutdown. Needs a QApplication.
// Returns the exit code: 0 unless start-up failed.
int RunWindowedClient(const WindowedOptions& options);

}  // namespace lumivo
