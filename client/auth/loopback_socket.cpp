/*
 * Chooses the socket options of a loopback listener by platform and sets them on the socket. The
 * choice is a plain list, so either platform's can be looked up on any build; only the build's own
 * is applied.
 */
#include "auth/loopback_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace quillane {

std::vector<LoopbackSocketOption> loopback_socket_options(SocketPlatform platform) {
    switch (platform) {
        case SocketPlatform::Windows: return {LoopbackSocketOption::Exclusive};
        case SocketPlatform::Posix: return {LoopbackSocketOption::ReuseAfterClose};
    }
    // Reached only by a value outside the enum, which gets no options.
    return {};
}

void apply_loopback_socket_options(LoopbackSocket socket) {
    const int yes = 1;
    for (const LoopbackSocketOption option : loopback_socket_options(this_socket_platform())) {
#ifdef _WIN32
        const int name = option == LoopbackSocketOption::Exclusive ? SO_EXCLUSIVEADDRUSE : SO_REUSEADDR;
        // Winsock takes the option value as a char pointer, hence the cast.
        setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, name, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
        // Exclusive use is what a POSIX socket has without SO_REUSEPORT: nothing to set.
        if (option == LoopbackSocketOption::ReuseAfterClose)
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
    }
}

}  // namespace quillane
