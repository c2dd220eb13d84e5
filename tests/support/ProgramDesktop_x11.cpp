// The known desktop on X11: Xvfb for one screen, Xorg with the dummy driver where the test
// places monitors; the picture on the root window, openbox (or marco, or xfwm4 with its panel)
// as the window manager, input through XTEST (xdotool), the clipboard read by xclip.

#include "tests/support/ProgramDesktop.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XorgDummyServer.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// One panel of 27 pixels along the bottom edge, holding a separator only: no plug-in that
// needs a service of the session.
const char PanelConfiguration[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator"/>
  </property>
</channel>
)";

// xfwm4 with its compositor and xfce4-panel on a private session bus, their settings in a
// folder of their own; the bus's process group (with what it started) ends with them.
class PanelSession {
public:
    // Prepares the settings first, then starts the bus, the window manager and the panel in that
    // order, each given what the one before it provides. A failure throws, and the members already
    // built are destroyed on the way out. It does not wait for the panel to show;
    // StartPanelSession does that by watching the work area.
    PanelSession() {
        const QString settings = FHome.filePath("config/xfce4/xfconf/xfce-perchannel-xml");
        QDir().mkpath(settings);
        QFile file(settings + "/xfce4-panel.xml");
        if (!file.open(QIODevice::WriteOnly) || file.write(PanelConfiguration) < 0)
            throw std::runtime_error("cannot write the panel's settings");
        // QFile buffers what is written, so the file is closed before any process that could read
        // it starts.
        file.close();
        const std::vector<std::string> environment = {
            "HOME=" + FHome.path().toStdString(),
            "XDG_CONFIG_HOME=" + FHome.filePath("config").toStdString(),
            "XDG_CACHE_HOME=" + FHome.filePath("cache").toStdString(),
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none",
            "SESSION_MANAGER"};
        FBus = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
            environment, Log("bus"));
        // The bus prints its address on descriptor 1 once it listens, so this line is both the
        // sign that it is ready and the value its clients need.
        const std::optional<std::string> address = FBus->ReadLine(10000);
        if (!address)
            throw std::runtime_error("the session bus did not start: " + FBus->Log());
        std::vector<std::string> session = environment;
        session.push_back("DBUS_SESSION_BUS_ADDRESS=" + *address);
        // A connection of the test's own, used only to ask the server whether a window manager has
        // taken over.
        TestWindows probe;
        FWindowManager = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"xfwm4", "--compositor=on", "--sm-client-disable"}, session,
            Log("xfwm4"), FBus->Pid());
        if (!WaitFor([&] { return probe.HasWindowManager(); }))
            throw std::runtime_error("xfwm4 did not take the screen: " + FWindowManager->Log());
        // Started only once xfwm4 holds the screen, so the panel finds a window manager that
        // honours the edge it asks for.
        FPanel = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"xfce4-panel", "--sm-client-disable"}, session,
            Log("xfce4-panel"), FBus->Pid());
    }

private:
    std::string Log(const char* name) const { return FHome.filePath(name).toStdString() + ".log"; }

    // Members are destroyed in reverse order: the panel, xfwm4, the bus, and last the folder that
    // holds their settings and logs. Keep the folder first and the bus ahead of its clients.
    QTemporaryDir FHome;
    std::unique_ptr<ServiceProcess> FBus;
    std::unique_ptr<ServiceProcess> FWindowManager;
    std::unique_ptr<ServiceProcess> FPanel;
};

// Keeps one X server and the clients that dress it up as a desktop. Queries open a short-lived
// connection of their own, or run a command-line tool, and reach whichever server DISPLAY names,
// so they depend on no state here except in ReserveEdges and HasWindowManager. Background, window
// manager, panel session and edge panels are each held by a pointer, and resetting it takes that
// piece off the desktop.
class X11ProgramDesktop : public ProgramDesktop {
public:
    explicit X11ProgramDesktop(const DesktopOptions& options) {
        if (options.Monitors)
            FXorg = std::make_unique<XorgDummyServer>(options.Width, options.Height);
        else
            FXvfb = std::make_unique<XvfbServer>(options.Width, options.Height);
        // Comes after the server, which a window manager must be able to connect to.
        if (options.WindowManager)
            StartWindowManager();
    }
    // Ends the X clients while their server still runs; the server members are destroyed only
    // after this body.
    ~X11ProgramDesktop() override {
        FPanels.reset();
        FPanelSession.reset();
        FWindowManager.reset();
        FPicture.reset();
    }

    void ShowPicture(const QImage& picture) override {
        // Drops the old picture before the new one is built. Assignment alone would build the new
        // one first and destroy the old one after it.
        FPicture.reset();
        if (!picture.isNull())
            FPicture = std::make_unique<DesktopPicture>(picture);
    }
    void StartWindowManager() override {
        // Does nothing if the slot is filled, and marco uses the same slot: to change from marco
        // to the plain one, call StopWindowManager first.
        if (!FWindowManager)
            FWindowManager = std::make_unique<WindowManager>();
    }
    // Takes reserved edges away too, so a test that still wants them calls ReserveEdges again
    // after changing the window manager.
    void StopWindowManager() override {
        FPanels.reset();
        FPanelSession.reset();
        FWindowManager.reset();
    }
    bool HasWindowManager() const override {
        return FWindowManager != nullptr || FPanelSession != nullptr;
    }
    void StartPanelSession() override {
        // An X screen accepts one window manager at a time, so the present one has to let go
        // first.
        StopWindowManager();
        FPanelSession = std::make_unique<PanelSession>();
        TestWindows probe;
        const int h = Screenshot().height();
        // The work area as x, y, width, height: on a 1024 x 768 screen the wait ends at 0, 0,
        // 1024, 741. The 27 goes with the panel size in PanelConfiguration; change them together.
        const std::vector<std::uint32_t> area = {0, 0, std::uint32_t(Screenshot().width()),
                                                 std::uint32_t(h - 27)};
        if (!WaitFor([&] { return WorkArea(probe) == area; }))
            throw std::runtime_error("the panel did not take the bottom edge");
    }

    void StartMarco() override {
        StopWindowManager();
        // Shares the slot of the plain window manager, so StopWindowManager, HasWindowManager and
        // ReserveEdges treat both alike.
        FWindowManager = std::make_unique<WindowManager>(
            std::vector<std::string>{"marco", "--sm-disable", "--composite"});
    }

    // Dock windows with struts, from which a window manager computes _NET_WORKAREA; without
    // one the property is set here, as a window manager would publish it.
    void ReserveEdges(int left, int bottom) override {
        // Earlier panels go first, so a call replaces the reserved edges and does not add to them.
        FPanels.reset();
        TestWindows windows;
        const xcb_window_t root = windows.Root();
        const xcb_atom_t workArea = windows.Atom("_NET_WORKAREA");
        if (!FWindowManager)
            xcb_delete_property(windows.Connection(), root, workArea);
        // X keeps requests in order only within one connection, and the new value is sent over
        // that of FPanels. The deletion is brought to the server here so that it cannot arrive
        // later and wipe that value.
        windows.Sync();
        if (left == 0 && bottom == 0)
            return;
        FPanels = std::make_unique<TestWindows>();
        const QSize screen = Screenshot().size();
        const int w = screen.width(), h = screen.height();
        // Strut entries are left, right, top, bottom, then a start and end for each side, with the
        // end included. A left panel of 40 on a screen 768 high gives 40 as the first entry and 0
        // to 767 as its span.
        if (left > 0)
            OpenPanel(0, 0, left, h,
                      {std::uint32_t(left), 0, 0, 0, 0, std::uint32_t(h - 1), 0, 0, 0, 0, 0, 0});
        // The fourth entry is the height and the last pair the span in x: 30 pixels on a 1024 x
        // 768 screen put the panel at y 738, spanning 0 to 1023.
        if (bottom > 0)
            OpenPanel(0, h - bottom, w, bottom,
                      {0, 0, 0, std::uint32_t(bottom), 0, 0, 0, 0, 0, 0, 0, std::uint32_t(w - 1)});
        // Position and size, not corners: left 40 and bottom 30 on 1024 x 768 give 40, 0, 984,
        // 738.
        const std::uint32_t area[4] = {std::uint32_t(left), 0, std::uint32_t(w - left),
                                       std::uint32_t(h - bottom)};
        if (!FWindowManager)
            xcb_change_property(FPanels->Connection(), XCB_PROP_MODE_REPLACE, root, workArea,
                                XCB_ATOM_CARDINAL, 32, 4, area);
        FPanels->Sync();
        // A window manager works the area out from the struts in its own time, so the result is
        // polled for. It must match exactly; any other area ends in the exception.
        if (!WaitFor(
                [&] { return WorkArea(*FPanels) == std::vector<std::uint32_t>(area, area + 4); }))
            throw std::runtime_error("the work area was not published");
    }

    void MoveTo(int x, int y) override { Xdo(QStringLiteral("mousemove %1 %2").arg(x).arg(y)); }
    void Press(int button) override { Xdo(QStringLiteral("mousedown %1").arg(button)); }
    void Release(int button) override { Xdo(QStringLiteral("mouseup %1").arg(button)); }
    void Click(int button, int count, int intervalMs) override {
        // Click(1, 2, 50) becomes "click --repeat 2 --delay 50 1": the button comes last.
        Xdo(QStringLiteral("click --repeat %1 --delay %2 %3")
                .arg(count)
                .arg(intervalMs)
                .arg(button));
    }
    void Keys(const QString& names) override { Xdo("key " + names); }
    void Type(const QString& text, int intervalMs) override {
        // The text is filled in last, so a "%1" inside it is typed as it stands and not taken for
        // a place marker.
        Xdo(QStringLiteral("type --delay %1 '%2'").arg(intervalMs).arg(text));
    }
    void Activate(unsigned long window) override {
        Xdo(QStringLiteral("windowactivate %1").arg(window));
    }

    QImage Screenshot() override { return GrabScreen(); }
    QByteArray Paste(const char* mimeType) override {
        // The time limit ends the wait for a clipboard owner that never delivers. Errors are
        // discarded, so a failed paste comes back as empty bytes.
        return CommandOutput(std::string("timeout 20 xclip -selection clipboard -t ") + mimeType +
                             " -o 2>/dev/null");
    }
    bool ClipboardHeld() override { return ClipboardOwner() != 0; }
    // The leading colons pick the free function; without them the method would call itself without
    // end.
    void TakeClipboard() override { ::TakeClipboard(); }

    std::optional<DesktopCursor> PointerCursor() override {
        // xcb_connect returns an object even when it fails, so the error is asked for separately
        // and the disconnect below runs in both cases.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        std::optional<DesktopCursor> cursor;
        if (!xcb_connection_has_error(c)) {
            // The extension answers only a client that has told it its version.
            std::free(xcb_xfixes_query_version_reply(
                c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                nullptr));
            xcb_xfixes_get_cursor_image_reply_t* reply =
                xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
            if (reply) {
                const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
                // The pixels lie inside the reply, so they are copied into the cursor before the
                // reply is freed.
                cursor = DesktopCursor{
                    reply->width,
                    reply->height,
                    reply->xhot,
                    reply->yhot,
                    {pixels, pixels + xcb_xfixes_get_cursor_image_cursor_image_length(reply)}};
                std::free(reply);
            }
        }
        xcb_disconnect(c);
        return cursor;
    }

    std::optional<DesktopWindow> FindWindow(const QString& title) override {
        // xdotool matches a pattern anywhere in the name; the anchors make it fit the whole title.
        // Of several matches the first is taken, and no output gives an empty id.
        const QByteArray id = CommandOutput("xdotool search --onlyvisible --name '^" +
                                            title.toStdString() + "$' 2>/dev/null")
                                  .split('\n')
                                  .value(0)
                                  .trimmed();
        if (id.isEmpty())
            return std::nullopt;
        DesktopWindow window{id.toULong()};
        const QByteArray shell =
            CommandOutput("xdotool getwindowgeometry --shell " + id.toStdString() + " 2>/dev/null");
        // The output is lines such as "X=100". Lines that are not one name and one value are
        // skipped, other names are ignored, and a value not reported stays 0.
        for (const QByteArray& line : shell.split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() != 2)
                continue;
            const int value = pair[1].toInt();
            if (pair[0] == "X")
                window.X = value;
            else if (pair[0] == "Y")
                window.Y = value;
            else if (pair[0] == "WIDTH")
                window.Width = value;
            else if (pair[0] == "HEIGHT")
                window.Height = value;
        }
        return window;
    }
    std::optional<DesktopWindow> ShownFrame(unsigned long window) override {
        TestWindows windows;
        const xcb_window_t client = xcb_window_t(window);
        if (!windows.Viewable(client))
            return std::nullopt;
        TRect r = windows.RootRect(client);
        const std::vector<std::uint32_t> decoration =
            Property(windows, client, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        // Extents come as left, right, top, bottom, unlike the order in TRect. A client at
        // 100,100,400,300 with extents 1, 1, 20, 5 grows to 99,80,401,305.
        if (decoration.size() == 4)
            r = {r.Left - int(decoration[0]), r.Top - int(decoration[2]),
                 r.Right + int(decoration[1]), r.Bottom + int(decoration[3])};
        const std::vector<std::uint32_t> shadow =
            Property(windows, client, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        // Same order of sides, but this margin lies inside the client's window, so it is taken
        // off: 100,100,500,400 with 26, 26, 23, 29 shrinks to 126,123,474,371.
        if (shadow.size() == 4)
            r = {r.Left + int(shadow[0]), r.Top + int(shadow[2]), r.Right - int(shadow[1]),
                 r.Bottom - int(shadow[3])};
        return DesktopWindow{window, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
    }
    unsigned long FocusedWindow() override { return InputFocus(); }
    bool PopupShown() override { return PopupWindowShown(); }
    std::vector<unsigned long> UnmanagedWindows() override {
        const std::vector<xcb_window_t> shown = UnmanagedWindowsShown();
        return {shown.begin(), shown.end()};
    }

    // Goes through the client list that a window manager keeps on the root window; where none is
    // published the result is empty.
    std::vector<unsigned long> DockWindows() override {
        TestWindows windows;
        xcb_connection_t* c = windows.Connection();
        const xcb_atom_t type = windows.Atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = windows.Atom("_NET_WM_WINDOW_TYPE_DOCK");
        std::vector<unsigned long> docks;
        for (const std::uint32_t window :
             Property(windows, windows.Root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, type, XCB_ATOM_ATOM, 0, 16), nullptr);
            // A window that closed since the list was read gives no reply and is passed over.
            if (reply) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                // The length is in bytes and an atom takes four. A window may name several types,
                // so each is compared.
                for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                    if (atoms[i] == dock)
                        docks.push_back(window);
            }
            std::free(reply);
        }
        return docks;
    }
    // The server lists the root's children from bottom to top, so the index is the place. Unmapped
    // windows count as well, which makes places useful for comparing two windows rather than as
    // fixed numbers.
    int StackingPlace(unsigned long window) override {
        TestWindows windows;
        xcb_connection_t* c = windows.Connection();
        const xcb_window_t top = windows.TopLevelOf(xcb_window_t(window));
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, windows.Root()), nullptr);
        int place = -1;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                if (top != 0 && children[i] == top)
                    place = i;
        }
        std::free(tree);
        return place;
    }

    bool ShapeCovers(unsigned long window, int x, int y) override {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool covered = false;
        if (!xcb_connection_has_error(c)) {
            // A window without a shape of its own is reported by its default rectangle, so plain
            // windows need no separate case.
            xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
                c, xcb_shape_get_rectangles(c, xcb_window_t(window), XCB_SHAPE_SK_BOUNDING),
                nullptr);
            if (reply) {
                const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
                // The point is covered if any rectangle holds it. Right and bottom edges are
                // outside: x 10 with width 20 covers 10 to 29.
                for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                    covered = covered || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y &&
                                          y < r[i].y + r[i].height);
                std::free(reply);
            }
        }
        xcb_disconnect(c);
        return covered;
    }
    bool SkipsTaskbar(unsigned long window) override {
        return CommandOutput("xprop -id " + std::to_string(window) + " _NET_WM_STATE")
            .contains("_NET_WM_STATE_SKIP_TASKBAR");
    }

private:
    void OpenPanel(int x, int y, int width, int height, const std::vector<std::uint32_t>& strut) {
        TestWindowLayout layout = WindowAt("TolvaPanel", x, y, width, height, 0x202020);
        // Opened unmapped because a window manager reads type and strut when it takes on a newly
        // mapped window; both are set before the map request below. The caller's Sync sends what
        // is queued here.
        layout.Map = false;
        const xcb_window_t panel = FPanels->Open(layout);
        xcb_connection_t* c = FPanels->Connection();
        const xcb_atom_t dock = FPanels->Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, FPanels->Atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, FPanels->Atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, std::uint32_t(strut.size()), strut.data());
        xcb_map_window(c, panel);
    }

    // A property of 32-bit values on the window; empty when it has none.
    static std::vector<std::uint32_t> Property(TestWindows& windows, xcb_window_t window,
                                               const char* name, xcb_atom_t type) {
        xcb_connection_t* c = windows.Connection();
        // The 1024 counts 32-bit units, so at most that many values are read. A property of
        // another type comes back without a value.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, windows.Atom(name), type, 0, 1024), nullptr);
        std::vector<std::uint32_t> values;
        // A missing property still gets a reply, with format 0, and so ends up as an empty list,
        // like a failed request.
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // The first desktop's work area as the root window publishes it.
    static std::vector<std::uint32_t> WorkArea(TestWindows& windows) {
        // The property holds four values for each desktop, so four desktops give 16 and the first
        // four are kept. An incomplete one returns empty, which never equals an area being waited
        // for.
        std::vector<std::uint32_t> area =
            Property(windows, windows.Root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
        if (area.size() < 4)
            return {};
        area.resize(4);
        return area;
    }

    // One of the two servers is set for the object's whole life. They are declared first so that
    // they are destroyed last, after their clients.
    std::unique_ptr<XvfbServer> FXvfb;
    std::unique_ptr<XorgDummyServer> FXorg;
    std::unique_ptr<DesktopPicture> FPicture;
    std::unique_ptr<WindowManager> FWindowManager;
    std::unique_ptr<PanelSession> FPanelSession;
    std::unique_ptr<TestWindows> FPanels;
};

} // namespace

// The server is up, and the window manager started if asked for, when this returns; an exception
// from either reaches the caller.
std::unique_ptr<ProgramDesktop> ProgramDesktop::Start(const DesktopOptions& options) {
    return std::make_unique<X11ProgramDesktop>(options);
}
