#pragma once
// The socket options of the program's loopback servers on 127.0.0.1 (the service sign-in's
// redirect, the Twitch sign-in's token). The browser hands such a server a secret, so the port
// must be the program's alone while it listens: no second listener of another program may bind
// it beside the server and take the request.
//
// The HTTP library's own choice does not hold that: on Linux it asks for SO_REUSEPORT, with which
// any program of the same user may share the port; on Windows it sets SO_REUSEADDR, with which
// another program may take the port over, before SO_EXCLUSIVEADDRUSE, which Windows then refuses.
#include <cstdint>
#include <vector>

namespace quillane {

enum class SocketPlatform { Posix, Windows };

// What one option asks of the socket.
enum class LoopbackSocketOption {
    // SO_REUSEADDR on a POSIX system: the port may be bound again at once after the server ends
    // (over connections still in TIME_WAIT), never by a second listener while it runs.
    ReuseAfterClose,
    // SO_EXCLUSIVEADDRUSE on Windows: no other socket may bind the port while the server has it.
    Exclusive,
};

// The options of a loopback server's listening socket, in the order they are set.
std::vector<LoopbackSocketOption> loopback_socket_options(SocketPlatform platform);

// The build's own platform.
constexpr SocketPlatform this_socket_platform() {
#ifdef _WIN32
    return SocketPlatform::Windows;
#else
    return SocketPlatform::Posix;
#endif
}

#ifdef _WIN32
using LoopbackSocket = std::uintptr_t;  // SOCKET
#else
using LoopbackSocket = int;
#endif

// Sets loopback_socket_options(this_socket_platform()) on a socket before it is bound; the HTTP
// servers take it as their socket options.
void apply_loopback_socket_options(LoopbackSocket socket);

}  // namespace quillane
