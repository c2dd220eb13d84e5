#include "platform/wayland/SwayTree.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>
#include <cmath>

namespace {

// Sway paints these layers bottom to top: tiled windows, a workspace's full-screen window,
// the floating windows (of which only dialogs of a full-screen window still show over it),
// a window full-screen across all outputs. Within a layer, later in the tree paints later.
enum Layer { Tiled, WorkspaceFullScreen, Floating, GlobalFullScreen, LayerCount };

constexpr int GlobalFullScreenMode = 2;

// Where the primary output's picture lies in sway's layout, and how many physical pixels
// make one layout unit there.
struct Placement {
    double X = 0, Y = 0;
    double Scale = 1;

    int Physical(double layout, double origin) const {
        return int(std::lround((layout - origin) * Scale));
    }
    TRect ToPicture(double x, double y, double width, double height) const {
        return {Physical(x, X), Physical(y, Y), Physical(x + width, X), Physical(y + height, Y)};
    }
};

using Layers = std::array<std::vector<SwayWindow>, LayerCount>;

struct Walk {
    Placement Primary;
    qint64 OwnPid = 0;
    Layers Painted; // each layer in the order sway paints it
};

QJsonArray Children(const QJsonObject& node, const char* kind) {
    return node[QLatin1String(kind)].toArray();
}

// Sway's own containers: the scratchpad's hidden output, "__i3".
bool IsRealOutput(const QJsonObject& node) {
    return node["type"].toString() == QLatin1String("output") &&
           !node["name"].toString().startsWith(QLatin1String("__"));
}

std::wstring ClassOf(const QJsonObject& view) {
    const QJsonValue appId = view["app_id"];
    if (appId.isString())
        return appId.toString().toStdWString();
    return view["window_properties"].toObject()["class"].toString().toStdWString();
}

// The view's own content: window_rect counts from the container's rect, which leaves out
// the title bar but holds the border.
TRect ContentRect(const QJsonObject& view, const Placement& primary) {
    const QJsonObject outer = view["rect"].toObject();
    const QJsonObject inner = view["window_rect"].toObject();
    return primary.ToPicture(outer["x"].toDouble() + inner["x"].toDouble(),
                             outer["y"].toDouble() + inner["y"].toDouble(),
                             inner["width"].toDouble(), inner["height"].toDouble());
}

// Workspaces report a full-screen mode of their own; only containers are full-screen.
Layer LayerOf(const QJsonObject& node, Layer inherited) {
    const QString type = node["type"].toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
        return inherited;
    const int mode = node["fullscreen_mode"].toInt();
    if (mode == GlobalFullScreenMode)
        return GlobalFullScreen;
    if (mode != 0 && inherited != GlobalFullScreen)
        return WorkspaceFullScreen;
    return inherited;
}

void WalkContainer(const QJsonObject& node, Layer layer, Walk& walk) {
    layer = LayerOf(node, layer);
    // A view is a container that a client owns; only views carry a pid.
    if (node.contains(QLatin1String("pid"))) {
        if (node["visible"].toBool() && node["pid"].toInteger() != walk.OwnPid)
            walk.Painted[layer].push_back(
                {HWND(node["id"].toInteger()), ClassOf(node), ContentRect(node, walk.Primary)});
        return;
    }
    for (const QJsonValue child : Children(node, "nodes"))
        WalkContainer(child.toObject(), layer, walk);
    for (const QJsonValue child : Children(node, "floating_nodes"))
        WalkContainer(child.toObject(), Floating, walk);
}

Placement PlacementOf(const QJsonObject& output) {
    const QJsonObject rect = output["rect"].toObject();
    const double scale = output["scale"].toDouble(1);
    return {rect["x"].toDouble(), rect["y"].toDouble(), scale > 0 ? scale : 1};
}

} // namespace

std::vector<SwayWindow> SwayWindowsOf(const QJsonObject& tree, qint64 ownPid) {
    std::vector<QJsonObject> outputs;
    for (const QJsonValue node : Children(tree, "nodes"))
        if (IsRealOutput(node.toObject()))
            outputs.push_back(node.toObject());
    if (outputs.empty())
        return {};
    Walk walk{PlacementOf(outputs.front()), ownPid, {}};
    for (const QJsonObject& output : outputs)
        for (const QJsonValue workspace : Children(output, "nodes"))
            WalkContainer(workspace.toObject(), Tiled, walk);
    std::vector<SwayWindow> topFirst;
    for (int layer = LayerCount - 1; layer >= 0; --layer)
        topFirst.insert(topFirst.end(), walk.Painted[layer].rbegin(), walk.Painted[layer].rend());
    return topFirst;
}
