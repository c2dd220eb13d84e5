#pragma once
// Window regions: rectangles merged into bands, their data block, and a window cut to a
// region (on X11 a shaped window through the SHAPE extension). The data block is the
// window system's: a 32-byte header, then the rectangles top to bottom, left to right in
// each band, with vertically touching bands of the same runs merged.

#include "platform/winapi/WinTypes.h"

#include <QRegion>
#include <cstdint>
#include <vector>

struct RGNDATAHEADER {
    std::uint32_t dwSize;
    std::uint32_t iType;
    std::uint32_t nCount;
    std::uint32_t nRgnSize;
    TRect rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};
using PRgnData = RGNDATA*;
static_assert(sizeof(RGNDATAHEADER) == 32);

constexpr std::uint32_t RDH_RECTANGLES = 1;
constexpr int RGN_OR = 2;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = 0;

// A region: bands from top to bottom, each a sorted list of disjoint runs; every band
// but the last is already merged with a touching neighbour of the same runs.
class TRegion {
public:
    struct Band {
        int Top, Bottom;
        std::vector<std::pair<int, int>> Runs; // [left, right)
    };

    void Unite(const TRect& rect);
    void Unite(const TRegion& other);
    // The rectangles in band order, with touching bands of the same runs merged.
    std::vector<TRect> Rects() const;
    TRect Bounds() const;
    bool Empty() const { return FBands.empty(); }
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Complexity() const;

private:
    // Merges the last band into the one above when they touch and have the same runs.
    void CoalesceLast();
    void Rebuild(std::vector<TRect> rects);

    std::vector<Band> FBands;
};

using HRGN = TRegion*;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// Only RGN_OR is offered; dest may be one of the sources.
int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode);
// With no buffer: the size the data need. Otherwise writes the data when size is enough
// and returns their size; 0 when it is not.
std::uint32_t GetRegionData(HRGN region, std::uint32_t size, RGNDATA* data);
// A region from a data block; null when the block is not one (wrong header, a count that
// does not fit the size, a coordinate outside -2^27 .. 2^27 - 1). The transform must be null.
HRGN ExtCreateRegion(const void* transform, std::uint32_t size, const RGNDATA* data);
BOOL DeleteObject(HRGN region);
// Cuts the window to the region, or makes it rectangular again for a null region; the
// window keeps the shape and the region is consumed. 0 when there is no such window.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);

// The region as Qt's, for the window's mask.
QRegion ToQRegion(const TRegion& region);
