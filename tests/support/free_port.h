#pragma once
// A port on 127.0.0.1 that nothing listens on once this returns: the system picks a free one for a
// socket that is closed again at once.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace quillane::testing {

#ifdef _WIN32
using Socket = SOCKET;
inline void close_socket(Socket s) { ::closesocket(s); }
// Winsock answers nothing before its start; one start per process is enough and is never undone.
inline void start_sockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Socket = int;
inline void close_socket(Socket s) { ::close(s); }
inline void start_sockets() {}
#endif

inline int free_loopback_port() {
    start_sockets();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close_socket(fd);
    return ntohs(addr.sin_port);
}

// Whether another program could listen on 127.0.0.1:port now, asking for every sharing the
// system offers (SO_REUSEADDR, and SO_REUSEPORT where there is one); the socket is closed again
// at once.
inline bool another_listener_binds(int port) {
    start_sockets();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
#ifdef SO_REUSEPORT
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    close_socket(fd);
    return bound;
}

}  // namespace quillane::testing
