#pragma once
// What the program hands to TolvaClipboardKeeper: a memory file holding this header, then
// the PNG bytes, then the bitmap file bytes. The keeper is started as
//   TolvaClipboardKeeper <data fd> <ready fd>
// and writes one byte to the ready descriptor once it owns CLIPBOARD.

#include <cstdint>

struct TClipboardKeeperHeader {
    char Magic[8]; // ClipboardKeeperMagic
    uint64_t PngSize;
    uint64_t BitmapSize;
};

inline constexpr char ClipboardKeeperMagic[8] = {'T', 'O', 'L', 'V', 'A', 'C', 'B', '1'};
inline constexpr char ClipboardKeeperReady = 'R';
