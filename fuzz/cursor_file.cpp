// Cursor files as the program loads them: parsed, then turned into Qt cursors.

#include "fuzz/OffscreenApplication.h"
#include "platform/ui/AnimatedCursor.h"
#include "platform/ui/CursorFile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<AnimatedCursorData> cursor = ParseCursorFile(bytes);
    if (!cursor)
        return 0;
    // What the parser promises, which the cursor and its animator rely on.
    if (cursor->Frames.empty() || cursor->Steps.empty())
        std::abort();
    for (const CursorStep& step : cursor->Steps)
        if (step.Frame < 0 || step.Frame >= int(cursor->Frames.size()))
            std::abort();
    for (const CursorFrame& frame : cursor->Frames)
        if (frame.Image.width() > 256 || frame.Image.height() > 256)
            std::abort();
    AnimatedCursor animated(std::move(*cursor));
    return 0;
}
