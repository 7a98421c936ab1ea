#include "client/connect_dialog.h"

#include <cstdint>

#include "client/lumivo_client.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "common/password_text.h"

namespace lumivo {

ConnectFields ConnectFieldsFromConfig(const ClientConfig& config) {
    ConnectFields fields;
    fields.address = config.AddressText();
    fields.port = FormatText("%i", config.port);
    fields.password = config.PasswordText();
    return fields;
}

void PressConnect(CLumivoClient& client, const ConnectFields& fields, IRemoteViewRunner& runner) {
    CClientSession& session = client.Session();
    if (session.Connection().IsOpen()) return;
    const std::string passwordProblem = PasswordTextProblem(fields.password);
    if (!passwordProblem.empty()) {
        session.ShowClientMessage("%s", passwordProblem.c_str());  // nothing stored: to be mended
        return;
    }
    ClientConfig& config = client.Config();
    config.SetAddress(fields.address);
    config.port = ConvertNumberText(fields.port);
    config.SetPassword(fields.password);
    client.SaveConfig();  // on every press, before the password is checked
    if (config.PasswordText().empty()) {
        session.ShowClientMessage("You must enter a password.");
        return;
    }
    client.ResetViewForOrientation();
    session.SetEncrypt(fields.encrypt);
    session.ConnectToServer(config.port, config.AddressText());
    if (session.Connection().IsOpen()) {
        session.RegisterOpenView(&client.View());
        runner.RunRemoteView();
        session.RegisterOpenView(nullptr);
    }
    session.Disconnect();
    session.SetNetworkReady();
}

}  // namespace lumivo
