// The logic of the connect dialog: its three fields, and the Connect command that stores them,
// starts a session and runs the remote view until the session ends. The window is the
// platform's; it reads and writes the fields as texts.
#pragma once

#include <cstdint>
#include <string>

#include "client/client_config.h"

namespace lumivo {

class CLumivoClient;

// The dialog's edit boxes, as texts.
struct ConnectFields {
    std::string address;   // control 1001
    std::string port;      // control 1002
    std::string password;  // control 1003, shown masked
    bool encrypt = false;  // the "Encrypt" check box
};

// Runs the remote view modally: opens the view window (which calls the view's OnInitDialog),
// returns when the view has ended (after calling its OnViewEnded).
class IRemoteViewRunner {
  public:
    virtual ~IRemoteViewRunner() = default;
    virtual void RunRemoteView() = 0;
};

// The fields as the dialog shows them on opening: address, port in decimal, password.
[[nodiscard]] ConnectFields ConnectFieldsFromConfig(const ClientConfig& config);

// The Connect command: refuses a password that cannot be one (longer than 63 bytes; see
// PasswordTextProblem) with a message saying why and stores nothing; otherwise stores the
// fields (the address cut to 63 bytes) and saves them, refuses
// an empty password with "You must enter a password.", starts the session at the top-left
// corner of the server's screen with the view size of the orientation, runs the remote view
// while the connection socket is open, and afterwards leaves the session clean for the next
// press (Disconnect, SetNetworkReady). Nothing happens while the connection socket is open.
void PressConnect(CLumivoClient& client, const ConnectFields& fields, IRemoteViewRunner& runner);

}  // namespace lumivo
