// The machine's IPv4 addresses that other machines can reach, for the Winsock socket factory:
// what the host's own name resolves to.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/win32/win32_stream_socket.h"

namespace lumivo {

std::vector<std::string> Win32SocketFactory::ReachableAddresses() const {
    std::vector<std::string> out;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return out;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr || entry->ai_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        const uint32_t address = ntohl(in->sin_addr.s_addr);
        if (address == 0 || (address >> 24) == 127) continue;  // loopback, 127.0.0.0/8
        const std::string text =
            std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
            std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    ::freeaddrinfo(list);
    return out;
}

}  // namespace lumivo
