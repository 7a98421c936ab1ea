// The words for the Winsock error numbers that the socket calls, a name lookup and a connect
// end with.
#include <string>

#include "platform/win32/win32_stream_socket.h"

namespace lumivo {

std::string DescribeSocketError(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return "connection refused";
        case WSAETIMEDOUT:
            return "timed out";
        case WSAEHOSTUNREACH:
            return "host unreachable";
        case WSAENETUNREACH:
            return "network unreachable";
        case WSAEHOSTDOWN:
            return "host down";
        case WSAENETDOWN:
            return "network down";
        case WSAECONNRESET:
            return "connection reset";
        case WSAECONNABORTED:
            return "connection aborted";
        case WSAESHUTDOWN:
            return "connection shut down";
        case WSAEADDRNOTAVAIL:
            return "address not available";
        case WSAEADDRINUSE:
            return "address in use";
        case WSAEAFNOSUPPORT:
            return "address family not supported";
        case WSAEACCES:
            return "permission denied";
        case WSAEINVAL:
            return "invalid argument";
        case WSAENOTSOCK:
            return "no socket";
        case WSAEALREADY:
            return "a connect is already under way";
        case WSAEISCONN:
            return "already connected";
        case WSAENOTCONN:
            return "not connected";
        case WSAEMFILE:
            return "too many open sockets";
        case WSAENOBUFS:
            return "no buffer space";
        case WSANOTINITIALISED:
            return "network not started";
        case WSAHOST_NOT_FOUND:
            return "host not found";
        case WSATRY_AGAIN:
            return "name lookup failed for now";
        case WSANO_RECOVERY:
            return "name lookup failed";
        case WSANO_DATA:
            return "no address for this name";
        default:
            return {};
    }
}

}  // namespace lumivo
