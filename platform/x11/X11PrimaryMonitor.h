#pragma once
// What an X display reports about its monitors, for ChoosePrimaryMonitor to weigh.

#include "platform/winapi/PrimaryMonitor.h"

#include <xcb/xcb.h>

MonitorReport ReadMonitorReport(xcb_connection_t* connection, const xcb_screen_t* screen);
