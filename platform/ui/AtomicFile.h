#pragma once
// Replacing a file in one step: the data goes to a temporary file in the target's folder,
// which is synced and renamed over the target. A failed write leaves no partial file and
// keeps an existing one.

#include "platform/ui/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstddef>

// A file could not be written. The message names the file and carries the system's own
// error text; ErrorCode is the errno value (0 when the failure was not the system's).
class EInOutError : public Exception {
public:
    EInOutError(const QString& message, int errorCode) : Exception(message), FCode(errorCode) {}
    int ErrorCode() const { return FCode; }

private:
    int FCode;
};

// Replaces the file at path with data, or throws EInOutError and leaves it as it was.
void WriteFileReplacing(const QString& path, const QByteArray& data);
void WriteFileReplacing(const QString& path, const char* data, std::size_t size);
