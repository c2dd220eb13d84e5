/*
 * Gathers what the X server says about monitor rectangles, in root window coordinates, into one
 * MonitorReport and leaves the choice to its reader. RandR is asked first, from its richest answer
 * to its plainest: the monitor list, then the CRTC of the primary output, then all CRTCs, stopping
 * at the first that tells something. Xinerama is the last resort. Each request waits for its
 * reply, so one call costs several round trips.
 */
#include "platform/x11/X11PrimaryMonitor.h"

#include "platform/x11/XcbReply.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

namespace {

// A request to an extension the server lacks makes xcb shut the connection down, so this comes
// before any of them. The data belongs to the connection and must not be freed, unlike a reply.
bool HasExtension(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, extension);
    return ext && ext->present;
}

TRect CrtcRect(xcb_connection_t* connection, xcb_randr_crtc_t crtc) {
    auto info = XcbReply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
        connection, xcb_randr_get_crtc_info(connection, crtc, XCB_CURRENT_TIME), nullptr));
    if (!info)
        return {};
    // Position and size become edges: x 1920 and width 1280 give 1920 to 3200. A CRTC that is
    // switched off has no size and gives an empty rectangle.
    return {info->x, info->y, info->x + info->width, info->y + info->height};
}

void ReadRandr(xcb_connection_t* connection, xcb_window_t root, MonitorReport& report) {
    // The version is asked first: a server answers a client by the version it announced.
    auto version = XcbReply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version)
        return;
    // The monitor list came with RandR 1.5; a server that answers 1.4 goes straight to the primary
    // output.
    if (version->major_version > 1 || version->minor_version >= 5) {
        // The last argument, 1, asks for active monitors only.
        auto monitors = XcbReply<xcb_randr_get_monitors_reply_t>(xcb_randr_get_monitors_reply(
            connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
        if (monitors) {
            // Entries vary in length, as each is followed by its outputs, so only the xcb iterator
            // can step through them.
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                report.Monitors.push_back({{it.data->x, it.data->y, it.data->x + it.data->width,
                                            it.data->y + it.data->height},
                                           it.data->primary != 0});
            if (!report.Monitors.empty())
                return;
        }
    }
    auto primary =
        XcbReply<xcb_randr_get_output_primary_reply_t>(xcb_randr_get_output_primary_reply(
            connection, xcb_randr_get_output_primary(connection, root), nullptr));
    if (primary && primary->output != XCB_NONE) {
        auto output = XcbReply<xcb_randr_get_output_info_reply_t>(xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, primary->output, XCB_CURRENT_TIME),
            nullptr));
        // An output without a CRTC shows no picture and has no rectangle, so the full CRTC list is
        // read instead.
        if (output && output->crtc != XCB_NONE) {
            report.PrimaryOutput = CrtcRect(connection, output->crtc);
            return;
        }
    }
    // The "current" request returns what the server already knows, without the slow probing of
    // outputs.
    auto resources = XcbReply<xcb_randr_get_screen_resources_current_reply_t>(
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    if (!resources)
        return;
    // This points into the reply, so resources has to outlive the loop.
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    for (int i = 0; i < count; ++i)
        report.Crtcs.push_back(CrtcRect(connection, crtcs[i]));
}

void ReadXinerama(xcb_connection_t* connection, MonitorReport& report) {
    auto active = XcbReply<xcb_xinerama_is_active_reply_t>(
        xcb_xinerama_is_active_reply(connection, xcb_xinerama_is_active(connection), nullptr));
    if (!active || !active->state)
        return;
    auto screens = XcbReply<xcb_xinerama_query_screens_reply_t>(xcb_xinerama_query_screens_reply(
        connection, xcb_xinerama_query_screens(connection), nullptr));
    if (!screens)
        return;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(screens.get()); it.rem;
         xcb_xinerama_screen_info_next(&it))
        report.XineramaScreens.push_back({it.data->x_org, it.data->y_org,
                                          it.data->x_org + it.data->width,
                                          it.data->y_org + it.data->height});
}

} // namespace

MonitorReport ReadMonitorReport(xcb_connection_t* connection, const xcb_screen_t* screen) {
    MonitorReport report;
    if (!connection || !screen)
        return report;
    // Set before any query, so the report has the whole root even where neither extension answers.
    report.Root = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    if (HasExtension(connection, &xcb_randr_id))
        ReadRandr(connection, screen->root, report);
    // Xinerama is asked only where RandR told nothing.
    if (report.Monitors.empty() && !report.PrimaryOutput && report.Crtcs.empty() &&
        HasExtension(connection, &xcb_xinerama_id))
        ReadXinerama(connection, report);
    return report;
}
