// The listening socket of the test peers (the test server and the cutting proxy):
// loopback only, port 0 takes a free one, and the port taken is printed as
// "PORT <n>" on its own line for the test that started the peer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace peers {

// The listening socket, or -1 after a line on stderr naming `program`.
inline int ListenOnLoopback(int port, int backlog, const char* program)
{
    const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    socklen_t alen = sizeof addr;
    if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, backlog) != 0 ||
        ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
        std::fprintf(stderr, "%s: cannot listen\n", program);
        if (ls >= 0)
            ::close(ls);
        return -1;
    }
    std::printf("PORT %u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);
    return ls;
}

}  // namespace peers
