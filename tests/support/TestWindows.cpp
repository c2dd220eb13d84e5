/*
 * Opens, changes and inspects X windows over one xcb connection, and runs a window manager as a
 * child process. Requests are only queued by xcb, so the methods that change a window end in Sync,
 * a round trip after which the server has handled them. That says nothing about the window
 * manager, a separate client that reacts in its own time, which is why WaitFor polls.
 * WindowManager uses a temporary TestWindows to find out when the manager really frames windows.
 */
#include "tests/support/TestWindows.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Frees an xcb reply at the end of the scope, since xcb hands replies over as malloc'ed memory. A
// failed request gives a null reply, which free accepts, so callers only have to test it before
// use.
template <typename T> struct Owned {
    T* P;
    explicit Owned(T* p) : P(p) {}
    ~Owned() { std::free(P); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }
};

constexpr std::uint32_t IconicState = 3;

} // namespace

TestWindows::TestWindows() {
    int screenNumber = 0;
    FConnection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(FConnection))
        throw std::runtime_error("cannot connect to the X display");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    // The display name picks the screen: ":0.1" gives screenNumber 1, so the iterator moves on
    // once from screen 0.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    FRoot = it.data->root;
}

TestWindows::~TestWindows() {
    // Closing the connection would destroy them too, but only once the server gets to it;
    // the next test must not find them still there.
    for (xcb_window_t w : FOpened)
        xcb_destroy_window(FConnection, w);
    Sync();
    xcb_disconnect(FConnection);
}

// The 0 (only_if_exists) makes the server create an unknown name, so NONE comes back only when the
// request fails. Each call costs a round trip.
xcb_atom_t TestWindows::Atom(const char* name) {
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The format is 32 bits, so count is the number of values and not of bytes.
void TestWindows::SetCardinals(xcb_window_t window, const char* property, const char* type,
                               const std::uint32_t* values, int count) {
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, Atom(property), Atom(type), 32,
                        count, values);
}

xcb_window_t TestWindows::Open(const TestWindowLayout& layout) {
    const xcb_window_t window = xcb_generate_id(FConnection);
    const xcb_window_t parent = layout.Parent ? layout.Parent : FRoot;
    // The X protocol demands depth 0 and no border for an input-only window, and it has no pixels
    // to colour; Border and Color are therefore ignored here.
    if (layout.InputOnly) {
        xcb_create_window(FConnection, 0, window, parent, layout.X, layout.Y, layout.Width,
                          layout.Height, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
    } else {
        // The values must stand in the order of their mask bits: background pixel first, then
        // border pixel.
        const std::uint32_t values[] = {layout.Color, 0x000000};
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, parent, layout.X, layout.Y,
                          layout.Width, layout.Height, layout.Border, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, values);
    }
    if (layout.Class) {
        std::string instance = *layout.Class;
        // tolower is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        for (char& c : instance)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // WM_CLASS holds two strings, each with its own terminator: "TolvaProbe" becomes
        // "tolvaprobe", NUL, "TolvaProbe", NUL, 22 bytes, all counted by value.size().
        const std::string value = instance + '\0' + *layout.Class + '\0';
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, value.size(), value.data());
    }
    if (parent == FRoot) {
        // USPosition and USSize: a window manager keeps the frame where it was asked.
        std::uint32_t hints[18] = {1 | 2 | 4 | 8, static_cast<std::uint32_t>(layout.X),
                                   static_cast<std::uint32_t>(layout.Y),
                                   static_cast<std::uint32_t>(layout.Width),
                                   static_cast<std::uint32_t>(layout.Height)};
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    if (layout.GtkFrameExtents)
        SetCardinals(window, "_GTK_FRAME_EXTENTS", "CARDINAL", layout.GtkFrameExtents->data(), 4);
    if (layout.Undecorated) {
        const std::uint32_t motif[5] = {2, 0, 0, 0, 0}; // decorations field set, none asked
        SetCardinals(window, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", motif, 5);
    }
    // Mapping comes last, so that a window manager finds the class, hints and extents already set
    // when it gets the map request.
    if (layout.Map)
        xcb_map_window(FConnection, window);
    Sync();
    if (parent == FRoot)
        FOpened.push_back(window);
    return window;
}

void TestWindows::Close(xcb_window_t window) {
    // Forgotten first, so that the destructor does not destroy the same id again. A child window
    // is not in the list, and then nothing is erased.
    FOpened.erase(std::remove(FOpened.begin(), FOpened.end(), window), FOpened.end());
    xcb_destroy_window(FConnection, window);
    Sync();
}

// With a manager running, the request goes as a client message to the root window, where the
// manager listens. Sync only proves that the server passed it on; the window may still be viewable
// on return, so callers have to poll.
void TestWindows::Iconify(xcb_window_t window) {
    if (HasWindowManager()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_CHANGE_STATE");
        event.data.data32[0] = IconicState;
        xcb_send_event(FConnection, 0, FRoot,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        SetWmState(window, IconicState);
    }
    Sync();
}

void TestWindows::SetWmState(xcb_window_t window, std::uint32_t state) {
    // The second value is the icon window; 0 means there is none.
    const std::uint32_t values[2] = {state, 0};
    SetCardinals(window, "WM_STATE", "WM_STATE", values, 2);
    Sync();
}

// Replaces the whole state list, so other states the window had in _NET_WM_STATE are lost.
void TestWindows::MarkHidden(xcb_window_t window) {
    const std::uint32_t hidden = Atom("_NET_WM_STATE_HIDDEN");
    SetCardinals(window, "_NET_WM_STATE", "ATOM", &hidden, 1);
    Sync();
}

void TestWindows::SetFrameExtents(xcb_window_t window,
                                  const std::array<std::uint32_t, 4>& extents) {
    SetCardinals(window, "_NET_FRAME_EXTENTS", "CARDINAL", extents.data(), 4);
    Sync();
}

void TestWindows::Sync() {
    // The focus itself does not matter: the server handles a connection's requests in order, so
    // any reply shows that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

bool TestWindows::HasWindowManager() {
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        FConnection,
        xcb_get_property(FConnection, 0, FRoot, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                         0, 1),
        nullptr));
    // One window id is 4 bytes; an unset property has length 0 and means that no manager has
    // announced itself.
    if (!reply || xcb_get_property_value_length(reply.P) != 4)
        return false;
    // The property can outlive the window manager that set it; its window cannot.
    const xcb_window_t check = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.P));
    Owned<xcb_get_window_attributes_reply_t> alive(xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, check), nullptr));
    return static_cast<bool>(alive);
}

// Climbs parent by parent until the next step would be the root. For a client inside a frame, the
// first round moves to the frame and the second returns it. If a query fails, the window reached
// so far is returned.
xcb_window_t TestWindows::TopLevelOf(xcb_window_t window) {
    for (;;) {
        Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr));
        if (!tree || tree->parent == FRoot || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

TRect TestWindows::RootRect(xcb_window_t window) {
    Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr));
    Owned<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), nullptr));
    if (!geometry || !origin)
        throw std::runtime_error("window is gone");
    // The translated origin lies inside the border. With origin (12, 22), size 100x50 and border
    // 2, the result is (10, 20, 114, 74): 104 wide and 54 high, right and bottom exclusive.
    const int b = geometry->border_width;
    return {origin->dst_x - b, origin->dst_y - b, origin->dst_x + geometry->width + b,
            origin->dst_y + geometry->height + b};
}

std::optional<std::array<std::uint32_t, 4>> TestWindows::FrameExtents(xcb_window_t window) {
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(FConnection,
                               xcb_get_property(FConnection, 0, window, Atom("_NET_FRAME_EXTENTS"),
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr));
    // Four 32-bit values make 16 bytes; a missing or shorter property counts as not set.
    if (!reply || xcb_get_property_value_length(reply.P) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.P));
    return std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]};
}

bool TestWindows::Viewable(xcb_window_t window) {
    Owned<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a mapped child of an
    // unmapped window does not count.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<std::uint32_t> TestWindows::WmState(xcb_window_t window) {
    const xcb_atom_t wmState = Atom("WM_STATE");
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, wmState, wmState, 0, 2), nullptr));
    // Only the first value, the state, is used, so 4 bytes are enough even though two values are
    // asked for.
    if (!reply || xcb_get_property_value_length(reply.P) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.P));
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the clock, so one that already holds returns at once without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

WindowManager::WindowManager(std::vector<std::string> command) {
    const std::string name = command.at(0);
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The fork comes before the probe connects, so the child does not inherit the probe's X
    // socket.
    FPid = fork();
    if (FPid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    TestWindows probe;
    if (!WaitFor([&] { return probe.HasWindowManager(); }))
        throw std::runtime_error(name + " did not take the screen");
    // It announces itself before it handles map requests, and drops those that come while
    // it starts; so ask again until a window of ours gets its frame.
    TestWindowLayout layout;
    layout.Class = "TolvaProbe";
    // Left unmapped, so that the loop below makes the map requests and can repeat them.
    layout.Map = false;
    const xcb_window_t window = probe.Open(layout);
    // While the window is its own top level, no frame holds it yet. 100 attempts with 50 ms pauses
    // allow about five seconds.
    for (int attempt = 0; attempt < 100 && probe.TopLevelOf(window) == window; ++attempt) {
        xcb_map_window(probe.Connection(), window);
        probe.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (probe.TopLevelOf(window) == window)
        throw std::runtime_error(name + " does not frame windows");
    // A client connecting later may be given the probe's ids again; the manager must have let
    // go of the probe by then, or it takes the new window for it and puts it at its place.
    const xcb_window_t frame = probe.TopLevelOf(window);
    probe.Close(window);
    xcb_connection_t* c = probe.Connection();
    WaitFor([&] {
        auto* reply =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame), nullptr);
        // A null reply means that the server no longer knows the frame, so the manager has
        // destroyed it.
        const bool gone = reply == nullptr;
        std::free(reply);
        return gone;
    });
}

WindowManager::~WindowManager() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        // Reaping blocks until the manager has ended, so it no longer holds the display when the
        // destructor returns.
        waitpid(FPid, nullptr, 0);
    }
}
