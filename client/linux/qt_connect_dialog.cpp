#include "client/linux/qt_connect_dialog.h"

#include <QPushButton>

#include "client/linux/qt_remote_view.h"
#include "client/lumivo_client.h"
#include "resources/client_dialogs.h"

namespace lumivo {

namespace C = ConnectControl;

CQtConnectDialog::CQtConnectDialog(CLumivoClient& client, CEmulatedDeviceScreen& screen,
                                   CQtShownPicture& picture)
    : CQtTemplateDialog(*FindDialog(ClientDialogTemplates(), kClientConnectDialogId),
                        ClientIcons()),
      m_rClient(client),
      m_rScreen(screen),
      m_rPicture(picture) {
    setWindowIcon(LoadIconResource(ClientIcons(), kClientIconId));
    const ConnectFields fields = ConnectFieldsFromConfig(client.Config());
    SetItemText(C::kAddress, fields.address);
    SetItemText(C::kPort, fields.port);
    SetItemText(C::kPassword, fields.password);
    SetCommandHandler([this](int id) { OnCommand(id); });
    if (QWidget* address = Control(C::kAddress)) address->setFocus();
}

CQtConnectDialog::~CQtConnectDialog() = default;

QPushButton* CQtConnectDialog::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

void CQtConnectDialog::OnCommand(int id) {
    switch (id) {
        case C::kConnect:
            return Connect();
        case C::kExit:
            return accept();
        case C::kCancel:  // also Escape and the close box
            return QDialog::reject();
        default:
            return;
    }
}

void CQtConnectDialog::Connect() {
    ConnectFields fields;
    fields.address = GetItemText(C::kAddress);
    fields.port = GetItemText(C::kPort);
    fields.password = GetItemText(C::kPassword);
    fields.encrypt = IsButtonChecked(C::kEncrypt);
    PressConnect(m_rClient, fields, *this);
}

void CQtConnectDialog::RunRemoteView() {
    CQtRemoteViewDialog view(m_rClient, m_rScreen, m_rPicture, this);
    view.setWindowIcon(windowIcon());
    m_pView = &view;
    view.Run();
    m_pView = nullptr;
}

}  // namespace lumivo
