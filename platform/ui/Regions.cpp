/*
 * Keeps a region as horizontal bands, each with a list of left-right runs, and offers it through
 * region functions that work on HRGN handles. Bands are ordered from top to bottom without
 * overlapping, and the runs in a band are sorted and neither overlap nor touch. Rectangles enter
 * through Unite, which appends when they arrive in scan order and otherwise has Rebuild sort
 * everything anew. The last band may still equal the one above it, because more runs may follow,
 * so Rects and Complexity treat such a pair as one. The readers, from Bounds to ToQRegion, rely on
 * this order.
 */
#include "platform/ui/Regions.h"

#include "platform/ui/Forms.h"

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <set>

namespace {

// An inverted rectangle counts as empty too, so Unite ignores it and a run always has a positive
// width.
bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// The window system's coordinate space for regions: 28 bits, so that any run or band
// of a region, and its size, fits an int.
constexpr int MinRegionCoordinate = -(1 << 27);
constexpr int MaxRegionCoordinate = (1 << 27) - 1;

// Both limits are allowed. The widest rectangle that passes is 268435455 across, which an int
// still holds.
bool InRegionSpace(const TRect& r) {
    for (int v : {r.Left, r.Top, r.Right, r.Bottom})
        if (v < MinRegionCoordinate || v > MaxRegionCoordinate)
            return false;
    return true;
}

} // namespace

// A rectangle that starts at or below the last band's bottom opens a new band, and one with the
// last band's exact top and bottom, at or right of its last run, extends that band. Any other one
// goes through Rebuild, whose cost grows with the whole region.
void TRegion::Unite(const TRect& rect) {
    if (IsEmpty(rect))
        return;
    // Rectangles that come in band order (a scan of rows) join in constant time.
    if (FBands.empty() || rect.Top >= FBands.back().Bottom) {
        // The old last band gets no more runs by appending, so it can now be merged upwards. This
        // has to come before the push, since CoalesceLast compares only the final two bands.
        CoalesceLast();
        FBands.push_back({rect.Top, rect.Bottom, {{rect.Left, rect.Right}}});
        return;
    }
    Band& last = FBands.back();
    if (rect.Top == last.Top && rect.Bottom == last.Bottom &&
        rect.Left >= last.Runs.back().second) {
        // Touching runs are joined so that equal areas have equal run lists, which the band
        // comparisons need: after 0-5, a rectangle 5-8 makes 0-8, while 7-8 becomes a run of its
        // own.
        if (rect.Left == last.Runs.back().second)
            last.Runs.back().second = rect.Right;
        else
            last.Runs.emplace_back(rect.Left, rect.Right);
        return;
    }
    std::vector<TRect> rects = Rects();
    rects.push_back(rect);
    Rebuild(std::move(rects));
}

void TRegion::Unite(const TRegion& other) {
    // Rects returns a list of its own, so uniting a region with itself does not walk bands that
    // are being changed.
    for (const TRect& rect : other.Rects())
        Unite(rect);
}

// Cuts the plane at every top and bottom edge, so that each rectangle covers a slab between two
// edges fully or not at all. The squares (0,0,10,10) and (5,5,15,15) give the edges 0, 5, 10 and
// 15, and the bands 0-5 with run 0-10, 5-10 with run 0-15 and 10-15 with run 5-15.
void TRegion::Rebuild(std::vector<TRect> rects) {
    std::set<int> edges;
    for (const TRect& r : rects) {
        edges.insert(r.Top);
        edges.insert(r.Bottom);
    }
    FBands.clear();
    for (auto it = edges.begin(); it != edges.end() && std::next(it) != edges.end(); ++it) {
        const int top = *it, bottom = *std::next(it);
        std::vector<std::pair<int, int>> spans;
        for (const TRect& r : rects) {
            if (r.Top <= top && r.Bottom >= bottom)
                spans.emplace_back(r.Left, r.Right);
        }
        // A slab that no rectangle covers stays a gap between bands, and CoalesceLast does not
        // merge across it.
        if (spans.empty())
            continue;
        // Sorting by left edge lets one pass join the spans. The maximum is needed because a later
        // span may end sooner: 0-10 followed by 2-4 has to stay 0-10.
        std::sort(spans.begin(), spans.end());
        Band band{top, bottom, {}};
        for (const auto& span : spans) {
            if (!band.Runs.empty() && span.first <= band.Runs.back().second)
                band.Runs.back().second = std::max(band.Runs.back().second, span.second);
            else
                band.Runs.push_back(span);
        }
        CoalesceLast();
        FBands.push_back(std::move(band));
    }
}

void TRegion::CoalesceLast() {
    const size_t n = FBands.size();
    // Bands merge only when they touch and their runs are identical; otherwise the merged band
    // would cover a different area.
    if (n < 2 || FBands[n - 2].Bottom != FBands[n - 1].Top ||
        FBands[n - 2].Runs != FBands[n - 1].Runs)
        return;
    FBands[n - 2].Bottom = FBands[n - 1].Bottom;
    FBands.pop_back();
}

int TRegion::Complexity() const {
    if (FBands.empty())
        return NULLREGION;
    // Every band but the last is merged with its neighbours already.
    size_t bands = FBands.size();
    // Two touching bands 0-10 and 10-20 that both have the run 0-5 form one rectangle, so they are
    // counted as one band and reported as SIMPLEREGION.
    if (bands >= 2 && FBands[bands - 2].Bottom == FBands[bands - 1].Top &&
        FBands[bands - 2].Runs == FBands[bands - 1].Runs)
        --bands;
    return bands == 1 && FBands.front().Runs.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The rectangles come out from top to bottom and, within a band, from left to right. Unite can
// therefore append them to an empty region without a rebuild, and ToQRegion can pass them on as
// they are.
std::vector<TRect> TRegion::Rects() const {
    std::vector<TRect> rects;
    for (size_t i = 0; i < FBands.size();) {
        // Bands that touch and have the same runs are one band.
        size_t j = i + 1;
        while (j < FBands.size() && FBands[j].Top == FBands[j - 1].Bottom &&
               FBands[j].Runs == FBands[i].Runs)
            ++j;
        for (const auto& [left, right] : FBands[i].Runs)
            rects.push_back({left, FBands[i].Top, right, FBands[j - 1].Bottom});
        i = j;
    }
    return rects;
}

TRect TRegion::Bounds() const {
    if (FBands.empty())
        return {};
    // The band order settles top and bottom at once, but any band may reach furthest left or
    // right, so the loop visits them all.
    TRect bounds{FBands.front().Runs.front().first, FBands.front().Top,
                 FBands.front().Runs.back().second, FBands.back().Bottom};
    for (const Band& band : FBands) {
        bounds.Left = std::min(bounds.Left, band.Runs.front().first);
        bounds.Right = std::max(bounds.Right, band.Runs.back().second);
    }
    return bounds;
}

// The corners may be given in any order. Equal edges give an empty region, not null. The caller
// owns the result until DeleteObject or a successful SetWindowRgn takes it.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* region = new TRegion;
    region->Unite(TRect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                        std::max(top, bottom)});
    return region;
}

int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode) {
    if (!dest || !source1 || !source2 || mode != RGN_OR)
        return RGN_ERROR;
    if (dest != source1) {
        // Built apart from dest, because dest may be the same region as source2 and would
        // otherwise be overwritten before it was read.
        TRegion combined = *source1;
        combined.Unite(*source2);
        *dest = std::move(combined);
    } else {
        dest->Unite(*source2);
    }
    return dest->Complexity();
}

std::uint32_t GetRegionData(HRGN region, std::uint32_t size, RGNDATA* data) {
    if (!region)
        return 0;
    const std::vector<TRect> rects = region->Rects();
    const auto rectBytes = static_cast<std::uint32_t>(rects.size() * sizeof(TRect));
    const std::uint32_t needed = sizeof(RGNDATAHEADER) + rectBytes;
    // Without a buffer the call only reports the size to allocate; a buffer that is too small gets
    // 0 and is left untouched.
    if (!data)
        return needed;
    if (size < needed)
        return 0;
    const RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES,
                               static_cast<std::uint32_t>(rects.size()), rectBytes,
                               region->Bounds()};
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    std::memcpy(bytes, &header, sizeof header);
    if (!rects.empty())
        std::memcpy(bytes + sizeof header, rects.data(), rectBytes);
    return needed;
}

HRGN ExtCreateRegion(const void* transform, std::uint32_t size, const RGNDATA* data) {
    if (transform || !data || size < sizeof(RGNDATAHEADER))
        return nullptr;
    RGNDATAHEADER header;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::memcpy(&header, bytes, sizeof header);
    if (header.dwSize < sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES)
        return nullptr;
    // The rectangles must lie inside the block that was given.
    const std::uint64_t end = std::uint64_t(header.dwSize) + std::uint64_t(header.nCount) * 16;
    if (end > size)
        return nullptr;
    std::vector<TRect> rects(header.nCount);
    for (std::uint32_t i = 0; i < header.nCount; ++i) {
        // The rectangles start at dwSize, which may exceed the header struct known here. Copying
        // them out makes no demand on the block's alignment.
        std::memcpy(&rects[i], bytes + header.dwSize + std::uint64_t(i) * 16, sizeof(TRect));
        if (!InRegionSpace(rects[i]))
            return nullptr;
    }
    // Allocated only after every rectangle has passed, so the early returns have nothing to free.
    auto* region = new TRegion;
    for (const TRect& rect : rects)
        region->Unite(rect);
    return region;
}

BOOL DeleteObject(HRGN region) {
    if (!region)
        return 0;
    delete region;
    return 1;
}

// On success the region belongs to this function, which deletes it once the mask is made, so the
// caller must not use it again. When no window is found it returns 0 and the region stays the
// caller's. A null region removes the mask.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    QWidget* widget = FindFormWindow(window);
    if (!widget)
        return 0;
    if (region) {
        widget->setMask(ToQRegion(*region));
        delete region;
    } else {
        widget->clearMask();
    }
    if (redraw)
        widget->update();
    return 1;
}

QRegion ToQRegion(const TRegion& region) {
    std::vector<QRect> rects;
    for (const TRect& r : region.Rects())
        rects.emplace_back(r.Left, r.Top, r.Width(), r.Height());
    QRegion result;
    // setRects expects rectangles sorted by top and then left, with no overlaps, one height per
    // band and no side-by-side neighbours that touch; the order and joined runs of Rects meet
    // that.
    result.setRects(rects.data(), int(rects.size()));
    return result;
}
