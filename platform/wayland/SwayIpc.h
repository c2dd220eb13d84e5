#pragma once
// One request over sway's IPC socket (the one SWAYSOCK names): the "i3-ipc" magic, the
// payload's length and the message type in native byte order, then the payload; the reply
// comes framed the same way.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>

enum class SwayMessage : std::uint32_t {
    GetTree = 4,
};

// The reply's payload; nothing when nobody answers at the socket, or not in time, or not
// with a reply to this request.
std::optional<QByteArray> SwayRequest(const std::string& socketPath, SwayMessage type,
                                      const QByteArray& payload = {});
