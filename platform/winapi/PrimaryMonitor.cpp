/*
 * Goes through the sources of a report in a fixed order and returns the first rectangle that has
 * an area, falling back to the root as it is.
 */
#include "platform/winapi/PrimaryMonitor.h"

#include <algorithm>

namespace {

bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// Among rectangles none of which is marked primary: the one holding the root's origin, else
// the first.
std::optional<TRect> AtOrigin(const std::vector<TRect>& rects) {
    std::vector<TRect> usable;
    std::copy_if(rects.begin(), rects.end(), std::back_inserter(usable),
                 [](const TRect& r) { return !IsEmpty(r); });
    if (usable.empty())
        return std::nullopt;
    // {-1920, 0, 0, 1080} does not hold the origin, its right edge being exclusive; {0, 0, 1920,
    // 1080} does and wins even when listed second.
    const auto origin = std::find_if(usable.begin(), usable.end(), [](const TRect& r) {
        return r.Left <= 0 && r.Top <= 0 && r.Right > 0 && r.Bottom > 0;
    });
    return origin != usable.end() ? *origin : usable.front();
}

} // namespace

TRect ChoosePrimaryMonitor(const MonitorReport& report) {
    std::vector<TRect> monitors;
    for (const MonitorFacts& m : report.Monitors) {
        // A flagged monitor without area joins the list like the others and is filtered out by
        // AtOrigin.
        if (m.Primary && !IsEmpty(m.Rect))
            return m.Rect;
        monitors.push_back(m.Rect);
    }
    // One usable monitor settles it here, before PrimaryOutput is looked at.
    if (auto monitor = AtOrigin(monitors))
        return *monitor;
    if (report.PrimaryOutput && !IsEmpty(*report.PrimaryOutput))
        return *report.PrimaryOutput;
    if (auto crtc = AtOrigin(report.Crtcs))
        return *crtc;
    const auto screen = std::find_if(report.XineramaScreens.begin(), report.XineramaScreens.end(),
                                     [](const TRect& r) { return !IsEmpty(r); });
    if (screen != report.XineramaScreens.end())
        return *screen;
    return report.Root;
}
