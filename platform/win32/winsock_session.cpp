#include "platform/win32/winsock_session.h"

#include <winsock2.h>

namespace lumivo {

WinsockSession::WinsockSession() {
    WSADATA data = {};
    // Version 1.1 is all the programs need; a system that has only a different major version
    // answers with it, and that does not count as started.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return;
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        WSACleanup();
        return;
    }
    m_bStarted = true;
}

WinsockSession::~WinsockSession() {
    if (m_bStarted) WSACleanup();
}

}  // namespace lumivo
