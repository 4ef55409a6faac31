/*
 * Cuts TCP connections beneath the HTTP library, either the one that carries a given request or
 * all connected ones on a local port. Where no TLS object supplies the descriptor, the code
 * searches the process's own descriptors in /proc/self/fd, which ties it to Linux, and recognises
 * sockets by their port numbers.
 */
#include "docserver/ConnectionDropper.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace ConnectionDropper {
namespace {

int portOf(const sockaddr_storage& address)
{
    // Ports are stored in network byte order, hence ntohs. Other families, such as Unix sockets,
    // give -1, which equals no real port.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The descriptor of the socket whose local and remote ports are the request's.
int findSocket(int localPort, int remotePort)
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        // atoi turns the entries "." and ".." into 0, so the next test skips them along with the
        // standard streams. It also skips the descriptor that reads this folder.
        const int fd = atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(folder))
            continue;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local {}, remote {};
        // The calls below overwrite these lengths, so they are set afresh for each descriptor.
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
            continue;
        // All connections to one server port share the local port; the remote port tells them
        // apart.
        if (portOf(local) == localPort && portOf(remote) == remotePort) {
            found = fd;
            break;
        }
    }
    closedir(folder);
    return found;
}

} // namespace

bool drop(const httplib::Request& request)
{
    int fd = -1;
    if (request.ssl)
        fd = SSL_get_fd(request.ssl);
    // Plain connections have no TLS object, and SSL_get_fd can give -1; both cases fall back to
    // the search.
    if (fd < 0)
        fd = findSocket(request.local_port, request.remote_port);
    if (fd < 0)
        return false;
    // Shut down, not closed: the library still owns the descriptor and closes it itself.
    return ::shutdown(fd, SHUT_RDWR) == 0;
}

int dropAllOnPort(int localPort)
{
    // Beyond rejecting an unset port, this keeps -1 from matching the -1 that portOf gives for
    // sockets outside IPv4 and IPv6.
    if (localPort <= 0)
        return 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return 0;
    int dropped = 0;
    while (dirent* entry = readdir(folder)) {
        const int fd = atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(folder))
            continue;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local {}, remote {};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || portOf(local) != localPort)
            continue;
        // Only connected sockets have a peer: the listening one is not touched.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
            continue;
        // A thread blocked reading such a socket wakes up with end of stream. Connections whose
        // shutdown fails, for example because the peer has already gone, are not counted.
        if (::shutdown(fd, SHUT_RDWR) == 0)
            ++dropped;
    }
    closedir(folder);
    return dropped;
}

} // namespace ConnectionDropper
