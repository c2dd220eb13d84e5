#include "platform/x11/X11WindowSystem.h"

#include "platform/x11/X11PrimaryMonitor.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/XcbReply.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <xcb/xcb.h>

namespace {

constexpr std::uint32_t IconicState = 3; // ICCCM WM_STATE

// A window that closed meanwhile answers with an error: its reply is null and it is skipped.
template <typename T> XcbReply<T> Reply(T* reply) {
    return XcbReply<T>(reply);
}

// What one reading knows about a window, before the frame and client are put together.
struct Node {
    xcb_window_t Parent = 0;
    std::vector<xcb_window_t> Children; // bottom of the stacking order first
    bool Alive = false;                 // its place in the tree was read
    bool FactsRead = false;             // attributes, geometry and properties were read too
    bool Viewable = false;
    std::optional<TRect> Rect; // outer edge of the border, root coordinates
    std::wstring ClassName;
    bool HasWmState = false;
    std::uint32_t WmState = 0;
    bool Hidden = false;
    // Both left, right, top, bottom: the shadow a client draws itself, and the decoration a
    // window manager puts around a client (set on the client).
    std::optional<std::array<std::uint32_t, 4>> GtkFrameExtents;
    std::optional<std::array<std::uint32_t, 4>> NetFrameExtents;
};

struct Reading {
    std::unordered_map<xcb_window_t, Node> Nodes;
    // Inside a window manager's frame, each window on the way down to the client has that
    // one child: the frame's own decoration windows are its border and title bar, not
    // windows of their own.
    std::unordered_map<xcb_window_t, xcb_window_t> TowardsClient;
    std::vector<xcb_window_t> TopLevel; // top of the stacking order first; only for the root
    std::unordered_map<xcb_window_t, xcb_window_t> FrameClient; // known from the window manager
    bool OfRoot = false;
};

// One side of a frame or shadow extent, bounded so that a rectangle grown or shrunk by it
// stays in range.
int Extent(std::uint32_t v) {
    return static_cast<int>(std::min(v, 0x7fffu));
}

// The class part of WM_CLASS: "instance\0class\0".
std::wstring ClassPart(const char* value, int length) {
    const char* end = value + length;
    const char* instanceEnd = static_cast<const char*>(std::memchr(value, '\0', length));
    if (instanceEnd == nullptr)
        return {};
    const char* cls = instanceEnd + 1;
    const char* clsEnd = static_cast<const char*>(std::memchr(cls, '\0', end - cls));
    if (clsEnd == nullptr)
        clsEnd = end;
    return QString::fromUtf8(cls, clsEnd - cls).toStdWString();
}

class X11WindowSystem : public WindowSystem {
public:
    X11WindowSystem() : FConnection(FDisplay.Get()) {
        if (!FDisplay.Screen())
            return;
        FRoot = FDisplay.Screen()->root;
        const TRect primary =
            ChoosePrimaryMonitor(ReadMonitorReport(FConnection, FDisplay.Screen()));
        FPrimaryOrigin = {primary.Left, primary.Top};
        const char* const names[] = {
            "WM_STATE",           "_NET_WM_STATE",    "_NET_WM_STATE_HIDDEN",
            "_GTK_FRAME_EXTENTS", "_NET_CLIENT_LIST", "_NET_FRAME_EXTENTS"};
        const auto atoms = InternAtoms(FConnection, names);
        FWmState = atoms[0];
        FNetWmState = atoms[1];
        FNetWmStateHidden = atoms[2];
        FGtkFrameExtents = atoms[3];
        FNetClientList = atoms[4];
        FNetFrameExtents = atoms[5];
    }

    std::vector<HWND> TopLevelWindows() override {
        if (FSnapshot && FSnapshot->OfRoot)
            return FSnapshot->TopLevel;
        return Read(0).TopLevel;
    }

    std::vector<HWND> ChildWindows(HWND parent) override {
        if (FSnapshot && FSnapshot->Nodes.count(parent))
            return DescendantsIn(*FSnapshot, parent);
        const Reading reading = Read(parent);
        return DescendantsIn(reading, parent);
    }

    std::optional<WindowFacts> Facts(HWND window) override {
        if (FSnapshot) {
            const auto it = FSnapshot->Nodes.find(window);
            if (it != FSnapshot->Nodes.end() && it->second.FactsRead)
                return FactsIn(*FSnapshot, window);
        }
        const Reading reading = Read(window);
        return FactsIn(reading, window);
    }

    void BeginSnapshot(HWND top) override {
        if (FDepth++ == 0)
            FSnapshot = Read(top);
    }
    void EndSnapshot() override {
        if (--FDepth == 0)
            FSnapshot.reset();
    }

private:
    bool Connected() const { return FRoot != 0; }

    std::vector<xcb_window_t> QueryChildren(xcb_window_t window) {
        auto tree =
            Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    // The child windows as an enumeration sees them. The client inside a window manager's
    // frame is the frame's own content, as a window's client area is: the frame's children
    // are the client's children.
    std::vector<HWND> DescendantsIn(const Reading& reading, xcb_window_t parent) const {
        const auto it = reading.Nodes.find(parent);
        if (it != reading.Nodes.end() && it->second.Alive && it->second.Parent == FRoot) {
            const xcb_window_t client = ClientOf(reading, parent);
            if (client != parent) {
                const auto inside = reading.Nodes.find(client);
                if (inside == reading.Nodes.end() || !inside->second.Alive)
                    return {};
                return inside->second.Children;
            }
        }
        return ChildrenIn(reading, parent);
    }

    // The windows read below a window: inside a frame only the way down to the client.
    static std::vector<HWND> ChildrenIn(const Reading& reading, xcb_window_t parent) {
        const auto path = reading.TowardsClient.find(parent);
        if (path != reading.TowardsClient.end())
            return {path->second};
        const auto it = reading.Nodes.find(parent);
        if (it == reading.Nodes.end() || !it->second.Alive)
            return {};
        return it->second.Children;
    }

    xcb_get_property_cookie_t GetProperty(xcb_window_t window, xcb_atom_t property,
                                          std::uint32_t length) {
        return xcb_get_property(FConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                length);
    }

    // Reads the windows under top (0: all of them) in two passes, each sending every request
    // of a level of the tree before reading the first answer. The first pass reads the tree
    // and WM_STATE, which tells frames from clients; the second reads the facts of the
    // windows that can be enumerated, so a frame's decoration windows cost little.
    Reading Read(HWND top) {
        Reading reading;
        if (!Connected())
            return reading;
        std::vector<xcb_window_t> level;
        if (top == 0 || top == FRoot) {
            reading.OfRoot = true;
            const std::vector<xcb_window_t> topLevel = QueryChildren(FRoot);
            reading.TopLevel.assign(topLevel.rbegin(), topLevel.rend());
            for (xcb_window_t w : topLevel)
                reading.Nodes[w].Parent = FRoot;
            FindFrameClients(reading);
            // A frame's own windows are not read: only its client's.
            for (xcb_window_t w : topLevel) {
                const auto client = reading.FrameClient.find(w);
                level.push_back(client == reading.FrameClient.end() ? w : client->second);
            }
        } else {
            level = {static_cast<xcb_window_t>(top)};
        }
        while (!level.empty())
            level = ReadStructure(reading, level);

        // Inside a frame only the way down to the client and the client's own windows are
        // enumerated; elsewhere every window is.
        std::vector<xcb_window_t> wanted;
        std::deque<xcb_window_t> queue;
        if (reading.OfRoot)
            queue.assign(reading.TopLevel.begin(), reading.TopLevel.end());
        else
            queue.push_back(top);
        // A window reparented while the tree was read may show up twice; it is taken once.
        std::unordered_set<xcb_window_t> seen;
        while (!queue.empty()) {
            const xcb_window_t window = queue.front();
            queue.pop_front();
            const auto it = reading.Nodes.find(window);
            if (it == reading.Nodes.end() || !seen.insert(window).second)
                continue;
            wanted.push_back(window);
            if (it->second.Parent == FRoot)
                MarkWayToClient(reading, window);
            for (xcb_window_t child : ChildrenIn(reading, window))
                queue.push_back(child);
        }
        ReadFacts(reading, wanted, top);
        return reading;
    }

    void MarkWayToClient(Reading& reading, xcb_window_t topLevel) const {
        xcb_window_t child = ClientOf(reading, topLevel);
        for (int depth = 0; child != topLevel && depth < 64; ++depth) {
            const auto up = reading.Nodes.find(child);
            if (up == reading.Nodes.end() || up->second.Parent == 0)
                return;
            reading.TowardsClient[up->second.Parent] = child;
            child = up->second.Parent;
        }
    }

    // A window manager lists its clients on the root window; walking up from each finds the
    // frame around it without reading the frame's many decoration windows.
    void FindFrameClients(Reading& reading) {
        auto list = Reply(xcb_get_property_reply(
            FConnection,
            xcb_get_property(FConnection, 0, FRoot, FNetClientList, XCB_ATOM_WINDOW, 0, 1 << 16),
            nullptr));
        if (!list || list->format != 32)
            return;
        const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        std::unordered_map<xcb_window_t, xcb_window_t> parents;
        std::vector<xcb_window_t> level(clients, clients + count);
        // Frames nest a client a level or two deep; the bound only guards against a loop.
        for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (xcb_window_t w : level)
                cookies.push_back(xcb_query_tree(FConnection, w));
            std::vector<xcb_window_t> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                auto tree = Reply(xcb_query_tree_reply(FConnection, cookies[i], nullptr));
                if (!tree || tree->parent == FRoot)
                    continue;
                if (parents.emplace(level[i], tree->parent).second)
                    next.push_back(tree->parent);
            }
            level = std::move(next);
        }
        for (int i = 0; i < count; ++i) {
            std::vector<xcb_window_t> path{clients[i]};
            // Bounded like the reading above: a tree that changed while it was read may
            // look like a loop.
            for (auto up = parents.find(clients[i]); up != parents.end() && path.size() <= 8;
                 up = parents.find(up->second))
                path.push_back(up->second);
            const auto frame = reading.Nodes.find(path.back());
            if (path.size() < 2 || frame == reading.Nodes.end() || frame->second.Parent != FRoot ||
                reading.FrameClient.count(path.back()))
                continue;
            reading.FrameClient[path.back()] = clients[i];
            for (std::size_t j = 1; j < path.size(); ++j) {
                Node& parent = reading.Nodes[path[j]];
                parent.Alive = true;
                parent.Children = {path[j - 1]};
                reading.Nodes[path[j - 1]].Parent = path[j];
            }
        }
    }

    // Reads the children and WM_STATE of each window; returns the next level.
    std::vector<xcb_window_t> ReadStructure(Reading& reading,
                                            const std::vector<xcb_window_t>& level) {
        std::vector<std::pair<xcb_query_tree_cookie_t, xcb_get_property_cookie_t>> cookies;
        cookies.reserve(level.size());
        for (xcb_window_t w : level)
            cookies.emplace_back(xcb_query_tree(FConnection, w), GetProperty(w, FWmState, 2));
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            Node& node = reading.Nodes[level[i]];
            auto tree = Reply(xcb_query_tree_reply(FConnection, cookies[i].first, nullptr));
            auto wmState = Reply(xcb_get_property_reply(FConnection, cookies[i].second, nullptr));
            if (!tree)
                continue;
            node.Alive = true;
            if (node.Parent == 0)
                node.Parent = tree->parent;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            node.Children.assign(children, children + xcb_query_tree_children_length(tree.get()));
            for (xcb_window_t child : node.Children) {
                Node& below = reading.Nodes[child];
                // A window reparented while the tree is read may come up again, even
                // above itself: it is read once.
                if (below.Alive || below.Parent != 0)
                    continue;
                below.Parent = level[i];
                next.push_back(child);
            }
            if (wmState && wmState->format == 32 &&
                xcb_get_property_value_length(wmState.get()) >= 4) {
                node.HasWmState = true;
                node.WmState =
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(wmState.get()));
            }
        }
        return next;
    }

    struct FactCookies {
        xcb_get_window_attributes_cookie_t Attributes;
        xcb_get_geometry_cookie_t Geometry;
        xcb_get_property_cookie_t Class, NetWmState, GtkExtents, NetExtents;
    };

    // Reads attributes, geometry and properties of the wanted windows (parents listed
    // before their children) and places them in root coordinates.
    void ReadFacts(Reading& reading, const std::vector<xcb_window_t>& wanted, HWND top) {
        std::optional<xcb_translate_coordinates_cookie_t> topOrigin;
        if (!reading.OfRoot)
            topOrigin = xcb_translate_coordinates(FConnection, top, FRoot, 0, 0);
        std::vector<FactCookies> cookies;
        cookies.reserve(wanted.size());
        for (xcb_window_t w : wanted)
            cookies.push_back(
                {xcb_get_window_attributes(FConnection, w), xcb_get_geometry(FConnection, w),
                 GetProperty(w, XCB_ATOM_WM_CLASS, 256), GetProperty(w, FNetWmState, 64),
                 GetProperty(w, FGtkFrameExtents, 4), GetProperty(w, FNetFrameExtents, 4)});
        // Root coordinates of each window's inside corner, where its children count from.
        std::unordered_map<xcb_window_t, TPoint> origins;
        origins[FRoot] = {0, 0};
        if (topOrigin) {
            auto origin = Reply(xcb_translate_coordinates_reply(FConnection, *topOrigin, nullptr));
            if (origin)
                origins[top] = {origin->dst_x, origin->dst_y};
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            Node& node = reading.Nodes.at(wanted[i]);
            const bool placed = CollectGeometry(cookies[i].Attributes, cookies[i].Geometry,
                                                wanted[i], node, origins);
            CollectProperties(cookies[i], node);
            node.FactsRead = placed && node.Alive;
        }
    }

    bool CollectGeometry(xcb_get_window_attributes_cookie_t attributesCookie,
                         xcb_get_geometry_cookie_t geometryCookie, xcb_window_t window, Node& node,
                         std::unordered_map<xcb_window_t, TPoint>& origins) {
        auto attributes =
            Reply(xcb_get_window_attributes_reply(FConnection, attributesCookie, nullptr));
        auto geometry = Reply(xcb_get_geometry_reply(FConnection, geometryCookie, nullptr));
        if (!attributes || !geometry)
            return false;
        // An input-only window shows nothing, so it does not count as visible.
        node.Viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        const int border = geometry->border_width;
        auto origin = origins.find(window);
        if (origin == origins.end()) {
            const auto parent = origins.find(node.Parent);
            if (parent == origins.end())
                return false;
            origin = origins
                         .emplace(window, TPoint{parent->second.X + geometry->x + border,
                                                 parent->second.Y + geometry->y + border})
                         .first;
        }
        const TPoint o = origin->second;
        node.Rect = TRect{o.X - border, o.Y - border, o.X + geometry->width + border,
                          o.Y + geometry->height + border};
        return true;
    }

    void CollectProperties(const FactCookies& cookies, Node& node) {
        auto cls = Reply(xcb_get_property_reply(FConnection, cookies.Class, nullptr));
        if (cls && cls->format == 8)
            node.ClassName = ClassPart(static_cast<const char*>(xcb_get_property_value(cls.get())),
                                       xcb_get_property_value_length(cls.get()));
        auto netState = Reply(xcb_get_property_reply(FConnection, cookies.NetWmState, nullptr));
        if (netState && netState->format == 32) {
            const auto* atoms =
                static_cast<const xcb_atom_t*>(xcb_get_property_value(netState.get()));
            const int count = xcb_get_property_value_length(netState.get()) / 4;
            for (int i = 0; i < count; ++i)
                node.Hidden = node.Hidden || atoms[i] == FNetWmStateHidden;
        }
        node.GtkFrameExtents = CollectExtents(cookies.GtkExtents);
        node.NetFrameExtents = CollectExtents(cookies.NetExtents);
    }

    std::optional<std::array<std::uint32_t, 4>> CollectExtents(xcb_get_property_cookie_t cookie) {
        auto extents = Reply(xcb_get_property_reply(FConnection, cookie, nullptr));
        if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) < 16)
            return std::nullopt;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        return std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]};
    }

    // The client of a top-level window: the window itself or, for a window manager's frame,
    // the first window below it that carries WM_STATE.
    xcb_window_t ClientOf(const Reading& reading, xcb_window_t window) const {
        const auto known = reading.FrameClient.find(window);
        if (known != reading.FrameClient.end())
            return known->second;
        const Node& node = reading.Nodes.at(window);
        if (node.Parent != FRoot || node.HasWmState)
            return window;
        std::deque<xcb_window_t> queue(node.Children.begin(), node.Children.end());
        // Bounded, in case windows moved while the tree was read made it look cyclic.
        for (std::size_t steps = 0; !queue.empty() && steps < reading.Nodes.size(); ++steps) {
            const xcb_window_t candidate = queue.front();
            queue.pop_front();
            const auto it = reading.Nodes.find(candidate);
            if (it == reading.Nodes.end() || !it->second.Alive)
                continue;
            if (it->second.HasWmState)
                return candidate;
            queue.insert(queue.end(), it->second.Children.begin(), it->second.Children.end());
        }
        return window;
    }

    std::optional<WindowFacts> FactsIn(const Reading& reading, xcb_window_t window) const {
        const auto it = reading.Nodes.find(window);
        if (it == reading.Nodes.end() || !it->second.FactsRead)
            return std::nullopt;
        const Node& node = it->second;
        const Node& client = reading.Nodes.at(ClientOf(reading, window));
        WindowFacts facts;
        facts.ClassName = client.ClassName;
        facts.Visible = node.Viewable;
        facts.Minimized = (client.HasWmState && client.WmState == IconicState) || client.Hidden;
        facts.Rect = node.Rect;
        if (facts.Rect && client.Rect && client.NetFrameExtents && &client != &node)
            facts.Rect = VisibleFrame(*facts.Rect, *client.Rect, *client.NetFrameExtents);
        if (facts.Rect && client.Rect && client.GtkFrameExtents)
            facts.Rect = WithoutShadow(*facts.Rect, *client.Rect, *client.GtkFrameExtents);
        // Screen coordinates start at the primary monitor's corner; windows on other
        // monitors lie outside the screen.
        if (facts.Rect)
            facts.Rect =
                TRect{facts.Rect->Left - FPrimaryOrigin.X, facts.Rect->Top - FPrimaryOrigin.Y,
                      facts.Rect->Right - FPrimaryOrigin.X, facts.Rect->Bottom - FPrimaryOrigin.Y};
        return facts;
    }

    // What the user sees of a frame: the client with the decoration the window manager
    // reports around it. The frame window itself may reach further, with invisible borders
    // to resize by; the decoration never reaches past it.
    static TRect VisibleFrame(const TRect& frame, const TRect& client,
                              const std::array<std::uint32_t, 4>& extents) {
        return {std::max(frame.Left, client.Left - Extent(extents[0])),
                std::max(frame.Top, client.Top - Extent(extents[2])),
                std::min(frame.Right, client.Right + Extent(extents[1])),
                std::min(frame.Bottom, client.Bottom + Extent(extents[3]))};
    }

    // The client's invisible shadow margin comes off each side where the client reaches the
    // edge of the window; a frame's title bar or border stays.
    static TRect WithoutShadow(TRect rect, const TRect& client,
                               const std::array<std::uint32_t, 4>& extents) {
        if (client.Left == rect.Left)
            rect.Left += Extent(extents[0]);
        if (client.Right == rect.Right)
            rect.Right -= Extent(extents[1]);
        if (client.Top == rect.Top)
            rect.Top += Extent(extents[2]);
        if (client.Bottom == rect.Bottom)
            rect.Bottom -= Extent(extents[3]);
        return rect;
    }

    XcbConnection FDisplay;
    xcb_connection_t* FConnection;
    xcb_window_t FRoot = 0;
    TPoint FPrimaryOrigin; // root coordinates
    xcb_atom_t FWmState = XCB_ATOM_NONE;
    xcb_atom_t FNetWmState = XCB_ATOM_NONE;
    xcb_atom_t FNetWmStateHidden = XCB_ATOM_NONE;
    xcb_atom_t FGtkFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t FNetClientList = XCB_ATOM_NONE;
    xcb_atom_t FNetFrameExtents = XCB_ATOM_NONE;
    std::optional<Reading> FSnapshot;
    int FDepth = 0;
};

} // namespace

std::unique_ptr<WindowSystem> CreateX11WindowSystem() {
    return std::make_unique<X11WindowSystem>();
}
