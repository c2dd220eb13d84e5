/*
 * Sends one request to sway and reads one reply, on a connection made for that request alone.
 * SwayRequest opens a Socket, writes header and payload together, then reads a header of fixed
 * size, whose length field says how much to read next. A step that fails ends in nullopt, and the
 * Socket's destructor closes the connection.
 */
#include "platform/wayland/SwayIpc.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// No terminating zero, so sizeof gives 6 and HeaderSize comes to 6 + 2 * 4 = 14.
constexpr char Magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t HeaderSize = sizeof Magic + 2 * sizeof(std::uint32_t);
// A compositor that hangs must not hang the program with it.
constexpr int TimeoutSeconds = 2;
// Far beyond the tree of any desktop; guards the allocation against a garbled header.
constexpr std::uint32_t LargestReply = 256u << 20;

class Socket {
public:
    explicit Socket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave a byte for the terminating zero: address starts zeroed and only the
        // path's own bytes are copied.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.data(), path.size());
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd < 0)
            return;
        // Set before connect, as the send timeout also bounds connecting. The limit holds for each
        // call, not for the exchange as a whole.
        const timeval timeout{TimeoutSeconds, 0};
        setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(FFd);
            FFd = -1;
        }
    }
    ~Socket() {
        if (FFd >= 0)
            close(FFd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Connected() const { return FFd >= 0; }

    bool WriteAll(const char* data, std::size_t size) {
        return Whole(data, size, [this](const char* at, std::size_t left) {
            // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the
            // program; with it the send just fails.
            return send(FFd, at, left, MSG_NOSIGNAL);
        });
    }
    bool ReadAll(char* data, std::size_t size) {
        return Whole(data, size,
                     [this](char* at, std::size_t left) { return recv(FFd, at, left, 0); });
    }

private:
    // Repeats the transfer until all of it has gone, through interruptions; false once the
    // other end has gone or failed.
    template <class Byte, class Transfer>
    static bool Whole(Byte* at, std::size_t size, Transfer transfer) {
        // A 14-byte header may come as 10 bytes, then 4. Size 0 succeeds without a call, which
        // lets an empty reply through.
        while (size > 0) {
            const ssize_t n = transfer(at, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= std::size_t(n);
        }
        return true;
    }

    int FFd = -1;
};

QByteArray Header(std::uint32_t length, std::uint32_t type) {
    QByteArray header(Magic, sizeof Magic);
    header.append(reinterpret_cast<const char*>(&length), sizeof length);
    header.append(reinterpret_cast<const char*>(&type), sizeof type);
    return header;
}

} // namespace

std::optional<QByteArray> SwayRequest(const std::string& socketPath, SwayMessage type,
                                      const QByteArray& payload) {
    Socket socket(socketPath);
    if (!socket.Connected())
        return std::nullopt;
    const QByteArray request = Header(std::uint32_t(payload.size()), std::uint32_t(type)) + payload;
    char header[HeaderSize];
    if (!socket.WriteAll(request.constData(), std::size_t(request.size())) ||
        !socket.ReadAll(header, HeaderSize) || std::memcmp(header, Magic, sizeof Magic) != 0)
        return std::nullopt;
    std::uint32_t length = 0, replyType = 0;
    // The fields start at offset 6, which is not aligned for a uint32_t, hence memcpy.
    std::memcpy(&length, header + sizeof Magic, sizeof length);
    std::memcpy(&replyType, header + sizeof Magic + sizeof length, sizeof replyType);
    // Tested before the allocation below, which takes its size from the other side.
    if (replyType != std::uint32_t(type) || length > LargestReply)
        return std::nullopt;
    QByteArray reply(qsizetype(length), Qt::Uninitialized);
    if (!socket.ReadAll(reply.data(), length))
        return std::nullopt;
    return reply;
}
