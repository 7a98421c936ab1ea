#include "client/linux/windowed_client.h"

#include "resources/client_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "client/linux/qt_connect_dialog.h"
#include "client/linux/qt_remote_view.h"
#include "common/config_dir.h"
#include "platform/qt/qt_signal_quit.h"

namespace lumivo {

CWindowedClient::CWindowedClient(const WindowedOptions& options, const std::string& configDirectory)
    : m_options(options),
      m_buffer([this](const CMemoryBackBuffer& buffer) { m_picture.Show(buffer); }),
      m_screen(options.portrait),
      m_client(ClientPlatform{m_sockets, m_clock, m_timers, m_messages, m_buffer, m_screen},
               configDirectory) {}

CWindowedClient::~CWindowedClient() = default;

bool CWindowedClient::StartUp() {
    if (!m_client.StartUp()) {
        m_messages.ShowMessage("Lumivo net init failed.");
        return false;
    }
    m_pDialog = std::make_unique<CQtConnectDialog>(m_client, m_screen, m_picture);
    m_pDialog->CheckButton(ConnectControl::kEncrypt, m_options.encrypt);
    return true;
}

void CWindowedClient::RunConnectDialog() {
    CQtConnectDialog& dialog = *m_pDialog;
    // SIGINT and SIGTERM end the program as Exit does: whatever is open closes in order.
    InstallQuitOnSignals([&dialog] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window)) box->done(QMessageBox::Ok);
        }
        if (CQtRemoteViewDialog* view = dialog.OpenView()) view->EndView();
        dialog.reject();
    });
    if (m_options.connectAtOnce) QTimer::singleShot(0, &dialog, [&dialog] { dialog.Connect(); });
    dialog.exec();
}

void CWindowedClient::ShutDown() {
    m_pDialog.reset();
    m_client.ShutDown();
}

int RunWindowedClient(const WindowedOptions& options) {
    const std::string dir = DefaultConfigDirectory();
    if (dir.empty() || !EnsureDirectory(dir)) {
        CQtMessageOutput().ShowMessage("No configuration directory: set HOME or XDG_CONFIG_HOME.");
        return 1;
    }
    CWindowedClient program(options, dir);
    if (!program.StartUp()) return 1;
    program.RunConnectDialog();
    program.ShutDown();
    return 0;
}

}  // namespace lumivo
