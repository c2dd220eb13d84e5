/*
 * Answers questions about windows from a Reading, a copy of part of the X server's window tree
 * with the facts of each window. Read builds it level by level, Collect and CollectProperties fill
 * in each node, and ChildrenIn and FactsIn then answer from it without asking the server again.
 * Between BeginSnapshot and EndSnapshot one Reading is shared by all calls it covers; outside,
 * each call makes its own. A window manager's frame and the client inside it are reported as one
 * window: place and visibility from the frame, class and state from the client.
 */
#include "platform/winapi/WindowSystem.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <xcb/xcb.h>

namespace {

constexpr std::uint32_t IconicState = 3; // ICCCM WM_STATE

// Frees an xcb reply or error on scope exit.
template <typename T> struct XcbPtr {
    // Owns a block that xcb allocated with malloc, hence free and not delete. Copying is barred
    // because two owners would free it twice; functions can still return one by value, as the
    // result is built in place.
    T* P = nullptr;
    XcbPtr() = default;
    explicit XcbPtr(T* p) : P(p) {}
    ~XcbPtr() { std::free(P); }
    XcbPtr(const XcbPtr&) = delete;
    XcbPtr& operator=(const XcbPtr&) = delete;
    T* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }
};

// Takes over both pointers, either of which may be null. Callers test the result: a null reply
// means that the request failed.
template <typename T> XcbPtr<T> Reply(T* reply, xcb_generic_error_t* error) {
    std::free(error); // a window that closed meanwhile answers with an error; it is skipped
    return XcbPtr<T>(reply);
}

// What one reading knows about a window, before the frame and client are put together.
struct Node {
    // 0 for the window a reading starts from until Collect learns its parent from the server.
    xcb_window_t Parent = 0;
    std::vector<xcb_window_t> Children; // bottom of the stacking order first
    // Set only when tree, attributes and geometry were all answered. A node that is not alive
    // stays in the reading, so that a snapshot knows the window and reports nothing for it.
    bool Alive = false;
    bool Viewable = false;
    std::optional<TRect> Rect; // outer edge of the border, root coordinates
    std::wstring ClassName;
    // Kept apart from WmState because the mere presence of the property marks a window as a
    // client, whatever its value.
    bool HasWmState = false;
    std::uint32_t WmState = 0;
    bool Hidden = false;
    std::optional<std::array<std::uint32_t, 4>> GtkFrameExtents; // left, right, top, bottom
};

struct Reading {
    std::unordered_map<xcb_window_t, Node> Nodes;
    // Inside a window manager's frame, each window on the way down to the client has that
    // one child: the frame's own decoration windows are its border and title bar, not
    // windows of their own.
    std::unordered_map<xcb_window_t, xcb_window_t> TowardsClient;
    std::vector<xcb_window_t> TopLevel; // top of the stacking order first; only for the root
    // Tells an empty TopLevel that was read from one that was not asked for, as in a reading of a
    // single window.
    bool OfRoot = false;
};

// The class part of WM_CLASS: "instance\0class\0".
std::wstring ClassPart(const char* value, int length) {
    const char* end = value + length;
    // The value need not end in a zero byte, so the searches are bounded by its length. "ab\0Cd\0"
    // and "ab\0Cd" both give "Cd"; "ab" alone and "ab\0" give an empty name.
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
    // Leaves FRoot at 0 when there is no server or no such screen; Connected() then turns every
    // reading into an empty one, so construction itself does not fail.
    X11WindowSystem() {
        int screenNumber = 0;
        FConnection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(FConnection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
        // The display name may ask for a screen other than the first: with number 1 the iterator
        // moves on once.
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem == 0)
            return;
        FRoot = it.data->root;
        InternAtoms();
    }
    // xcb_connect returns an object even when it fails, and that one has to be disconnected too.
    ~X11WindowSystem() override { xcb_disconnect(FConnection); }

    std::vector<HWND> TopLevelWindows() override {
        // A snapshot taken below one window does not know the top level, so it is passed over.
        if (FSnapshot && FSnapshot->OfRoot)
            return FSnapshot->TopLevel;
        return Read(0).TopLevel;
    }

    std::vector<HWND> ChildWindows(HWND parent) override {
        // A window outside the snapshot, or created after it, is read afresh.
        if (FSnapshot && FSnapshot->Nodes.count(parent))
            return ChildrenIn(*FSnapshot, parent);
        const Reading reading = Read(parent);
        return ChildrenIn(reading, parent);
    }

    std::optional<WindowFacts> Facts(HWND window) override {
        if (FSnapshot && FSnapshot->Nodes.count(window))
            return FactsIn(*FSnapshot, window);
        const Reading reading = Read(window);
        return FactsIn(reading, window);
    }

    // Only the outermost call reads. A nested one keeps the first reading even when its top
    // differs; windows which that reading lacks are then read one by one.
    void BeginSnapshot(HWND top) override {
        if (FDepth++ == 0)
            FSnapshot = Read(top);
    }
    // Two begins take the depth to 2; the first end leaves the snapshot in place at 1, the second
    // drops it at 0. Each end therefore needs its begin.
    void EndSnapshot() override {
        if (--FDepth == 0)
            FSnapshot.reset();
    }

private:
    bool Connected() const { return FRoot != 0; }

    std::vector<xcb_window_t> QueryChildren(xcb_window_t window) {
        auto tree =
            Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr),
                  nullptr);
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.P);
        return {children, children + xcb_query_tree_children_length(tree.P)};
    }

    static std::vector<HWND> ChildrenIn(const Reading& reading, xcb_window_t parent) {
        // Inside a frame only the child that leads to the client is reported, and the frame's
        // other children are left out.
        const auto path = reading.TowardsClient.find(parent);
        if (path != reading.TowardsClient.end())
            return {path->second};
        const auto it = reading.Nodes.find(parent);
        if (it == reading.Nodes.end() || !it->second.Alive)
            return {};
        return it->second.Children;
    }

    void InternAtoms() {
        // The two arrays run in parallel: a name and the field that receives its atom share an
        // index. All four requests go out before the first answer is awaited, which costs one
        // round trip and not four.
        const char* names[] = {"WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                               "_GTK_FRAME_EXTENTS"};
        xcb_atom_t* atoms[] = {&FWmState, &FNetWmState, &FNetWmStateHidden, &FGtkFrameExtents};
        xcb_intern_atom_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(FConnection, 0, std::strlen(names[i]), names[i]);
        for (int i = 0; i < 4; ++i) {
            xcb_generic_error_t* error = nullptr;
            // An atom that could not be had stays NONE; a property asked for under it brings an
            // error, which reads as absent.
            auto reply = Reply(xcb_intern_atom_reply(FConnection, cookies[i], &error), error);
            *atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
    }

    // The length counts 32-bit units, so 256 allows 1024 bytes and 4 allows 16. The zero after the
    // connection leaves the property on the window. Any type is accepted, so the callers check the
    // format.
    xcb_get_property_cookie_t GetProperty(xcb_window_t window, xcb_atom_t property,
                                          std::uint32_t length) {
        return xcb_get_property(FConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                length);
    }

    // A window still to be read, with what the level above has found out about its place.
    struct Pending {
        xcb_window_t Window;
        xcb_window_t Parent;
        TPoint ParentOrigin; // root coordinates of the parent's inside corner
        bool OwnOrigin;      // the window's own inside corner is ParentOrigin
    };

    // Reads the windows under top (0: all of them) with their facts, one round trip per
    // level of the tree: every request of a level is sent before the first answer is read.
    Reading Read(HWND top) {
        Reading reading;
        if (!Connected())
            return reading;
        std::vector<Pending> level;
        if (top == 0 || top == FRoot) {
            reading.OfRoot = true;
            for (xcb_window_t w : QueryChildren(FRoot)) {
                level.push_back({w, FRoot, {0, 0}, false});
                // The server lists the bottom window first; inserting at the front turns 1, 2, 3
                // into 3, 2, 1, the top one first.
                reading.TopLevel.insert(reading.TopLevel.begin(), w);
            }
        } else {
            // A reading that starts below the root has no parent's origin to add up from, so the
            // server translates the window's own inside corner. That already includes its position
            // and border, which OwnOrigin keeps Collect from adding again.
            auto origin = Reply(
                xcb_translate_coordinates_reply(
                    FConnection, xcb_translate_coordinates(FConnection, top, FRoot, 0, 0), nullptr),
                nullptr);
            if (!origin)
                return reading;
            level.push_back({top, 0, {origin->dst_x, origin->dst_y}, true});
        }

        while (!level.empty()) {
            struct Cookies {
                xcb_query_tree_cookie_t Tree;
                xcb_get_window_attributes_cookie_t Attributes;
                xcb_get_geometry_cookie_t Geometry;
                xcb_get_property_cookie_t Class, WmState, NetWmState, GtkExtents;
            };
            std::vector<Cookies> cookies;
            cookies.reserve(level.size());
            for (const Pending& p : level) {
                // Seven requests a window: a level of ten windows sends seventy and waits about as
                // long as for one.
                cookies.push_back({xcb_query_tree(FConnection, p.Window),
                                   xcb_get_window_attributes(FConnection, p.Window),
                                   xcb_get_geometry(FConnection, p.Window),
                                   GetProperty(p.Window, XCB_ATOM_WM_CLASS, 256),
                                   GetProperty(p.Window, FWmState, 2),
                                   GetProperty(p.Window, FNetWmState, 64),
                                   GetProperty(p.Window, FGtkFrameExtents, 4)});
            }
            std::vector<Pending> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                const Pending& p = level[i];
                Node node;
                node.Parent = p.Parent;
                const TPoint origin =
                    Collect(cookies[i].Tree, cookies[i].Attributes, cookies[i].Geometry, p, node);
                // Called for a dead window too: the answers to requests already sent have to be
                // fetched, or they would stay queued in the connection.
                CollectProperties(cookies[i].Class, cookies[i].WmState, cookies[i].NetWmState,
                                  cookies[i].GtkExtents, node);
                // A window that closed has no origin to hand down, so its children are not read.
                if (node.Alive)
                    for (xcb_window_t child : node.Children)
                        next.push_back({child, p.Window, origin, false});
                reading.Nodes[p.Window] = std::move(node);
            }
            level = std::move(next);
        }
        // Runs once all levels are in, since the client may lie several levels below its frame.
        // Only children of the root can be frames.
        for (const auto& [window, node] : reading.Nodes) {
            if (node.Parent != FRoot)
                continue;
            xcb_window_t child = ClientOf(reading, window);
            // Walks up from the client to the frame. With frame F, container A and client C it
            // records A to C, then F to A, so an enumeration from F meets A and then C. When the
            // window is its own client the loop does not run and its children stay as they are.
            while (child != window) {
                const xcb_window_t parent = reading.Nodes.at(child).Parent;
                reading.TowardsClient[parent] = child;
                child = parent;
            }
        }
        return reading;
    }

    // Collects the tree, attributes and geometry of one window; returns the root coordinates
    // of its inside corner, where its children's positions count from.
    TPoint Collect(xcb_query_tree_cookie_t treeCookie,
                   xcb_get_window_attributes_cookie_t attributesCookie,
                   xcb_get_geometry_cookie_t geometryCookie, const Pending& pending, Node& node) {
        // All three answers are fetched before any is judged, so that none is left waiting when
        // another failed.
        xcb_generic_error_t* error = nullptr;
        auto tree = Reply(xcb_query_tree_reply(FConnection, treeCookie, &error), error);
        // Reply has freed the last error, so the pointer is cleared before its next use.
        error = nullptr;
        auto attributes =
            Reply(xcb_get_window_attributes_reply(FConnection, attributesCookie, &error), error);
        error = nullptr;
        auto geometry = Reply(xcb_get_geometry_reply(FConnection, geometryCookie, &error), error);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.P);
            node.Children.assign(children, children + xcb_query_tree_children_length(tree.P));
            // Only the window a reading starts from gets here without a parent. ClientOf needs it
            // to tell whether that window is a top-level one.
            if (node.Parent == 0)
                node.Parent = tree->parent;
        }
        TPoint origin = pending.ParentOrigin;
        if (!attributes || !geometry || !tree)
            return origin;
        node.Alive = true;
        // An input-only window shows nothing, so it does not count as visible.
        node.Viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        // The server gives the position of the border's outer corner within the parent and a size
        // without the border. With the parent's inside at (100, 50), position (10, 20), border 2
        // and size 300 x 200, the inside corner is (112, 72) and the rectangle {110, 70, 414,
        // 274}.
        const int border = geometry->border_width;
        if (!pending.OwnOrigin)
            origin = {origin.X + geometry->x + border, origin.Y + geometry->y + border};
        node.Rect = TRect{origin.X - border, origin.Y - border, origin.X + geometry->width + border,
                          origin.Y + geometry->height + border};
        return origin;
    }

    void CollectProperties(xcb_get_property_cookie_t classCookie,
                           xcb_get_property_cookie_t wmStateCookie,
                           xcb_get_property_cookie_t netWmStateCookie,
                           xcb_get_property_cookie_t extentsCookie, Node& node) {
        xcb_generic_error_t* error = nullptr;
        auto cls = Reply(xcb_get_property_reply(FConnection, classCookie, &error), error);
        // A property that is not set still brings a reply, with format 0; the format tests here
        // and below sort those out along with values of another kind.
        if (cls && cls->format == 8)
            node.ClassName = ClassPart(static_cast<const char*>(xcb_get_property_value(cls.P)),
                                       xcb_get_property_value_length(cls.P));
        error = nullptr;
        auto wmState = Reply(xcb_get_property_reply(FConnection, wmStateCookie, &error), error);
        // Lengths come in bytes: 4 is one 32-bit value, enough for the state. The reply may hold a
        // second one, which is not used.
        if (wmState && wmState->format == 32 && xcb_get_property_value_length(wmState.P) >= 4) {
            node.HasWmState = true;
            node.WmState = *static_cast<const std::uint32_t*>(xcb_get_property_value(wmState.P));
        }
        error = nullptr;
        auto netState = Reply(xcb_get_property_reply(FConnection, netWmStateCookie, &error), error);
        if (netState && netState->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(netState.P));
            // One atom takes 4 bytes, so a length of 12 means three states. The request caps them
            // at 64.
            const int count = xcb_get_property_value_length(netState.P) / 4;
            for (int i = 0; i < count; ++i)
                node.Hidden = node.Hidden || atoms[i] == FNetWmStateHidden;
        }
        error = nullptr;
        auto extents = Reply(xcb_get_property_reply(FConnection, extentsCookie, &error), error);
        // All four margins or none: a shorter value would be read past its end.
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents.P) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.P));
            node.GtkFrameExtents = std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]};
        }
    }

    // The client of a top-level window: the window itself or, for a window manager's frame,
    // the first window below it that carries WM_STATE.
    xcb_window_t ClientOf(const Reading& reading, xcb_window_t window) const {
        const Node& node = reading.Nodes.at(window);
        // Below the top level a window stands for itself. So does a top-level one with WM_STATE of
        // its own, which has no frame around it.
        if (node.Parent != FRoot || node.HasWmState)
            return window;
        // Searched level by level, so the client nearest to the frame wins over one nested deeper.
        // Among siblings the lowest in the stacking order is tried first.
        std::deque<xcb_window_t> queue(node.Children.begin(), node.Children.end());
        while (!queue.empty()) {
            const xcb_window_t candidate = queue.front();
            queue.pop_front();
            // A window that closed during the reading may list children that were not read, so a
            // handle in the queue can lack a node.
            const auto it = reading.Nodes.find(candidate);
            if (it == reading.Nodes.end() || !it->second.Alive)
                continue;
            if (it->second.HasWmState)
                return candidate;
            queue.insert(queue.end(), it->second.Children.begin(), it->second.Children.end());
        }
        // Nothing below carries WM_STATE: the window is taken as its own client.
        return window;
    }

    std::optional<WindowFacts> FactsIn(const Reading& reading, xcb_window_t window) const {
        const auto it = reading.Nodes.find(window);
        if (it == reading.Nodes.end() || !it->second.Alive)
            return std::nullopt;
        const Node& node = it->second;
        // The lookup cannot fail: ClientOf returns either this window or one it has found in the
        // reading.
        const Node& client = reading.Nodes.at(ClientOf(reading, window));
        WindowFacts facts;
        facts.ClassName = client.ClassName;
        facts.Visible = node.Viewable;
        // Either sign is enough: the iconic state in WM_STATE or the hidden atom in _NET_WM_STATE.
        facts.Minimized = (client.HasWmState && client.WmState == IconicState) || client.Hidden;
        facts.Rect = node.Rect;
        if (facts.Rect && client.Rect && client.GtkFrameExtents)
            facts.Rect = WithoutShadow(*facts.Rect, *client.Rect, *client.GtkFrameExtents);
        return facts;
    }

    // The client's invisible shadow margin comes off each side where the client reaches the
    // edge of the window; a frame's title bar or border stays.
    static TRect WithoutShadow(TRect rect, const TRect& client,
                               const std::array<std::uint32_t, 4>& extents) {
        // Limited to 32767 so that a huge value does not turn negative as an int: 0xFFFFFFFF
        // becomes 32767.
        const auto margin = [](std::uint32_t v) { return static_cast<int>(std::min(v, 0x7fffu)); };
        // The sides are judged one by one. With margins 20, 20, 10, 30 and the client filling {0,
        // 0, 800, 600}, the result is {20, 10, 780, 570}; were the client's top at 25 under a
        // title bar, the top would stay 0.
        if (client.Left == rect.Left)
            rect.Left += margin(extents[0]);
        if (client.Right == rect.Right)
            rect.Right -= margin(extents[1]);
        if (client.Top == rect.Top)
            rect.Top += margin(extents[2]);
        if (client.Bottom == rect.Bottom)
            rect.Bottom -= margin(extents[3]);
        return rect;
    }

    xcb_connection_t* FConnection = nullptr;
    // 0 means not connected.
    xcb_window_t FRoot = 0;
    xcb_atom_t FWmState = XCB_ATOM_NONE;
    xcb_atom_t FNetWmState = XCB_ATOM_NONE;
    xcb_atom_t FNetWmStateHidden = XCB_ATOM_NONE;
    xcb_atom_t FGtkFrameExtents = XCB_ATOM_NONE;
    // Holds a value only while FDepth is above 0.
    std::optional<Reading> FSnapshot;
    int FDepth = 0;
};

} // namespace

std::unique_ptr<WindowSystem> CreateX11WindowSystem() {
    return std::make_unique<X11WindowSystem>();
}
