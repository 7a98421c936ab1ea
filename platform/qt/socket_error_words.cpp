// The words for the POSIX error numbers that the socket calls and a connect end with.
#include <cerrno>
#include <string>

#include "platform/qt/qt_stream_socket.h"

namespace lumivo {

std::string DescribeSocketError(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "connection refused";
        case ETIMEDOUT:
            return "timed out";
        case EHOSTUNREACH:
            return "host unreachable";
        case ENETUNREACH:
            return "network unreachable";
        case EHOSTDOWN:
            return "host down";
        case ENETDOWN:
            return "network down";
        case ECONNRESET:
            return "connection reset";
        case ECONNABORTED:
            return "connection aborted";
        case EPIPE:
            return "connection broken";
        case EADDRNOTAVAIL:
            return "address not available";
        case EADDRINUSE:
            return "address in use";
        case EAFNOSUPPORT:
            return "address family not supported";
        case EACCES:
            return "permission denied";
        case EPERM:
            return "not permitted";
        case EINVAL:
            return "invalid argument";
        case EBADF:
            return "no socket";
        case EALREADY:
            return "a connect is already under way";
        case EISCONN:
            return "already connected";
        case ENOTCONN:
            return "not connected";
        case EMFILE:
            return "too many open files";
        case ENFILE:
            return "too many open files in the system";
        case ENOBUFS:
            return "no buffer space";
        case ENOMEM:
            return "out of memory";
        default:
            return {};
    }
}

}  // namespace lumivo
