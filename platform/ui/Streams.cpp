/*
 * Copies bytes between callers and one growing array, at a position that seeking, reading and
 * writing all keep between 0 and the size.
 */
#include "platform/ui/Streams.h"

#include <algorithm>
#include <cstring>

void TMemoryStream::SetPosition(std::int64_t position) {
    FPosition = std::clamp<std::int64_t>(position, 0, Size());
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, Remaining());
    if (n > 0)
        std::memcpy(buffer, FData.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::int64_t count) {
    // Checked before the copy because Read would quietly shorten the count.
    if (count < 0 || count > Remaining())
        throw EReadError();
    Read(buffer, count);
}

void TMemoryStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return;
    // At position 6 of 8 bytes, writing 4 gives end 10: the array grows by 2.
    const std::int64_t end = FPosition + count;
    if (end > Size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
}
