// A loopback port for a test's server. Ports are taken below the kernel's range for outgoing
// connections (32768 and up on Linux, whose ports Wine uses too): a port that the kernel handed
// out for a moment and took back can be handed out again to any program's next connect and be
// taken before the server listens on it, which tests that make many connections side by side
// did. Below that range only another listener can take it, and each program starts its search
// at a place of its own.
#pragma once

#include <random>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumivo::testing_support {

inline constexpr int kFirstTestPort = 20000;
inline constexpr int kTestPortCount = 12000;  // up to 31999, below the outgoing range

// Whether a listener could bind the port now (Windows: the caller has started Winsock).
inline bool LoopbackPortIsFree(int port) {
#ifdef _WIN32
    const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) return false;
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
#ifdef _WIN32
    closesocket(fd);
#else
    ::close(fd);
#endif
    return free;
}

// A port that no listener holds now, or 0 when every one of the range is taken.
inline int FreeLoopbackPort() {
    static std::mt19937 generator{std::random_device{}()};
    const int start = static_cast<int>(generator() % kTestPortCount);
    for (int i = 0; i < kTestPortCount; ++i) {
        const int port = kFirstTestPort + (start + i) % kTestPortCount;
        if (LoopbackPortIsFree(port)) return port;
    }
    return 0;
}

}  // namespace lumivo::testing_support
