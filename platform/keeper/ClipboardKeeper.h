#pragma once
// What the program hands to TolvaClipboardKeeper: a memory file holding this header, then
// the image's pixels, Width * Height of them, 32 bits each with the bytes B, G, R, A in
// memory, rows top-down without padding. The fourth byte is straight alpha when the flags
// carry ClipboardKeeperAlpha. The keeper encodes a format only when a paste first asks for
// it, so the program lets go as soon as the keeper holds the clipboard.
//
// On X11 the keeper is started as
//   TolvaClipboardKeeper <data fd> <ready fd> <timestamp> <filled fd>
// where the timestamp is the one the program took CLIPBOARD with. The keeper claims
// CLIPBOARD with that same timestamp, so the X server refuses the claim when another client
// took the clipboard after the program did, and writes one byte to the ready descriptor once
// it owns CLIPBOARD. It exits without writing when the claim is refused. The memory file may
// still be being written meanwhile: it is complete once the byte ClipboardKeeperFilled comes
// on the filled descriptor, and an end without it means it never will be. Pastes wait until
// then, so the program need not wait for a screenful of pixels to be copied.
//
// On Wayland it is started as
//   TolvaClipboardKeeper --wayland <data fd> <ready fd>
// and sets the seat's selection through the wlroots data-control protocol, the only way a
// client without a focused surface can. It writes the ready byte once the compositor has
// taken the selection. Where the compositor offers no data-control manager its first
// process exits with ClipboardKeeperNoDataControl, without writing.

#include <cstdint>
#include <cstring>

struct TClipboardKeeperHeader {
    char Magic[8]; // ClipboardKeeperMagic
    uint32_t Width;
    uint32_t Height;
    uint32_t Flags;    // ClipboardKeeperAlpha or nothing
    uint32_t Reserved; // 0
};

inline constexpr char ClipboardKeeperMagic[8] = {'T', 'O', 'L', 'V', 'A', 'C', 'B', '2'};
inline constexpr uint32_t ClipboardKeeperAlpha = 1;
inline constexpr char ClipboardKeeperReady = 'R';
inline constexpr char ClipboardKeeperFilled = 'F';
inline constexpr int ClipboardKeeperNoDataControl = 3;

// The header for an image of the given size, with or without alpha.
inline TClipboardKeeperHeader ClipboardKeeperHeaderFor(uint32_t width, uint32_t height,
                                                       bool alpha) {
    TClipboardKeeperHeader header{};
    std::memcpy(header.Magic, ClipboardKeeperMagic, sizeof header.Magic);
    header.Width = width;
    header.Height = height;
    header.Flags = alpha ? ClipboardKeeperAlpha : 0;
    return header;
}
