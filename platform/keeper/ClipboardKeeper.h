#pragma once
// What the program hands to TolvaClipboardKeeper: a memory file holding this header, then
// the PNG bytes, then the bitmap file bytes. The keeper is started as
//   TolvaClipboardKeeper <data fd> <ready fd> <timestamp>
// where the timestamp is the one the program took CLIPBOARD with. The keeper claims
// CLIPBOARD with that same timestamp, so the X server refuses the claim when another client
// took the clipboard after the program did, and writes one byte to the ready descriptor once
// it owns CLIPBOARD. It exits without writing when the claim is refused.

#include <cstdint>

struct TClipboardKeeperHeader {
    char Magic[8]; // ClipboardKeeperMagic
    uint64_t PngSize;
    uint64_t BitmapSize;
};

inline constexpr char ClipboardKeeperMagic[8] = {'T', 'O', 'L', 'V', 'A', 'C', 'B', '1'};
inline constexpr char ClipboardKeeperReady = 'R';
