// The machine's IPv4 addresses that other machines can reach, for the Qt socket factory.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/qt/qt_stream_socket.h"

namespace lumivo {

namespace {

constexpr uint32_t kLoopbackNet = 0x7f000000;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xff000000;

bool IsLoopback(uint32_t address) {
    return (address & kLoopbackMask) == kLoopbackNet;
}

std::string DottedText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

}  // namespace

std::vector<std::string> QtSocketFactory::ReachableAddresses() const {
    if (m_nBindAddress != QtStreamSocket::kAnyAddress) {
        if (IsLoopback(m_nBindAddress)) return {};
        return {DottedText(m_nBindAddress)};
    }
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const uint32_t address = ntohl(in->sin_addr.s_addr);
        if (address == 0 || IsLoopback(address)) continue;
        const std::string text = DottedText(address);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace lumivo
