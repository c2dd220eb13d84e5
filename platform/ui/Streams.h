#pragma once
// Byte streams and the filer that hands a component's binary properties to and from them,
// as form resources store them.

#include "platform/ui/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Reading past the end of a stream, or a block of a size the stream cannot hold.
class EReadError : public Exception {
public:
    EReadError() : Exception(QStringLiteral("Stream read error")) {}
};

// A stream over bytes in memory: reads from the position, writes there and grows.
class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : FData(std::move(data)) {}

    std::int64_t Size() const { return FData.size(); }
    std::int64_t Position() const { return FPosition; }
    void SetPosition(std::int64_t position);
    // Bytes from the position up to the end.
    std::int64_t Remaining() const { return Size() - FPosition; }

    // Copies up to count bytes; returns how many there were.
    std::int64_t Read(void* buffer, std::int64_t count);
    // Exactly count bytes, or EReadError with nothing read.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
    std::int64_t FPosition = 0;
};

using TStream = TMemoryStream;
using TStreamProc = std::function<void(TStream& Stream)>;

// Receives the binary properties a component defines: the reader of a form resource runs
// the read procedure of the one it holds data for; a writer runs the write procedures.
class TFiler {
public:
    virtual ~TFiler() = default;
    virtual void DefineBinaryProperty(const QString& name, const TStreamProc& readData,
                                      const TStreamProc& writeData, bool hasData) = 0;
};
