// The connect dialog on a desktop, laid out from template 129: address, port and password, the
// Connect button that runs the remote view until the session ends, and Exit.
#pragma once

#include "client/connect_dialog.h"
#include "platform/qt/widgets/qt_template_dialog.h"

class QPushButton;

namespace lumivo {

class CLumivoClient;
class CEmulatedDeviceScreen;
class CQtShownPicture;
class CQtRemoteViewDialog;

class CQtConnectDialog final : public CQtTemplateDialog, public IRemoteViewRunner {
  public:
    // Made with the fields filled from the client's settings.
    CQtConnectDialog(CLumivoClient& client, CEmulatedDeviceScreen& screen,
                     CQtShownPicture& picture);
    ~CQtConnectDialog() override;

    // The Connect command (button 1004): returns when the session it started has ended.
    void Connect();
    // Runs a new remote view modally for the session just started.
    void RunRemoteView() override;

    [[nodiscard]] QPushButton* Button(int id) const;
    // The remote view while it runs, else null.
    [[nodiscard]] CQtRemoteViewDialog* OpenView() const { return m_pView; }

  private:
    void OnCommand(int id);

    CLumivoClient& m_rClient;
    CEmulatedDeviceScreen& m_rScreen;
    CQtShownPicture& m_rPicture;
    CQtRemoteViewDialog* m_pView = nullptr;
};

}  // namespace lumivo
