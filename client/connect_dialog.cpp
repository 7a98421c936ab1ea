#include "client/connect_dialog.h"

#include <cctype>
#include <cstdint>

#include "client/lumivo_client.h"
#include "common/messages.h"

namespace lumivo {

ConnectFields ConnectFieldsFromConfig(const ClientConfig& config) {
    ConnectFields fields;
    fields.address = config.AddressText();
    fields.port = FormatText("%i", config.port);
    fields.password = config.PasswordText();
    return fields;
}

int32_t ConvertPortText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void PressConnect(CLumivoClient& client, const ConnectFields& fields, IRemoteViewRunner& runner) {
    CClientSession& session = client.Session();
    if (session.Connection().IsOpen()) return;
    ClientConfig& config = client.Config();
    config.SetAddress(fields.address);
    config.port = ConvertPortText(fields.port);
    config.SetPassword(fields.password);
    client.SaveConfig();  // on every press, before the password is checked
    if (config.PasswordText().empty()) {
        session.ShowClientMessage("You must enter a password.");
        return;
    }
    client.ResetViewForOrientation();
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
