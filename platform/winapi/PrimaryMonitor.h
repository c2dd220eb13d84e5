#pragma once
// Which monitor is the primary one: its top-left corner is where the program's "screen"
// coordinates start, wherever it lies on the root window.

#include "platform/winapi/WinTypes.h"

#include <optional>
#include <vector>

struct MonitorFacts {
    TRect Rect; // root coordinates
    bool Primary = false;
};

// What a display says about its monitors, each source as far as the server offers it.
struct MonitorReport {
    TRect Root;                         // the whole root window
    std::vector<MonitorFacts> Monitors; // RandR 1.5 monitors; empty without them
    std::optional<TRect> PrimaryOutput; // the CRTC of RandR's primary output, when lit
    std::vector<TRect> Crtcs;           // every lit CRTC, for a server without a primary
    std::vector<TRect> XineramaScreens; // Xinerama's screens, in its order
};

// The primary's rectangle in root coordinates: the RandR monitor flagged primary, else the
// primary output, else Xinerama's first screen; where none is marked primary, the monitor
// at the root's origin (or the first one); the whole root when nothing is known.
TRect ChoosePrimaryMonitor(const MonitorReport& report);
