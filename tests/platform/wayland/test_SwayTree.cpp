// Sway's tree (the reply to GET_TREE) read as the window list: which views count, their
// content rectangles in physical pixels of the primary output, and the stacking order.

#include "platform/wayland/SwayTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Builds sway trees from nested JSON helpers, hands each to SwayWindowsOf and compares the windows
// it returns with an expected list. The helpers nest as the tree does: Tree takes outputs, Output
// takes workspaces, and Workspace takes tiled and floating nodes made by Tiled, Floating, Split or
// View. Cases pairs such trees with their windows, topmost first, and one parameterised test runs
// over the pairs. OwnPid is what the test passes as the program's own process id, while views
// carry OtherPid unless a case sets another.
constexpr qint64 OwnPid = 4242;
constexpr qint64 OtherPid = 77;

QJsonObject Box(int x, int y, int width, int height) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The defaults describe a view that is expected in the list, so a case names just the field it
// changes, as in {.Visible = false}.
struct ViewOptions {
    bool Visible = true;
    int FullScreenMode = 0;
    qint64 Pid = OtherPid;
    bool XWayland = false; // the class in window_properties, no app id
};

// A view as sway describes it: rect is its container without the title bar, window_rect the
// content within that, inside the border.
QJsonObject View(int id, const char* appId, QJsonObject rect, QJsonObject windowRect,
                 ViewOptions options = {}) {
    // The pid and visible keys are set here and not in Split, Workspace or Output, so a node
    // without them stands for a container and must not turn up as a window itself.
    QJsonObject view{{"id", id},
                     {"type", "con"},
                     {"pid", options.Pid},
                     {"visible", options.Visible},
                     {"fullscreen_mode", options.FullScreenMode},
                     {"rect", rect},
                     {"window_rect", windowRect},
                     {"nodes", QJsonArray()},
                     {"floating_nodes", QJsonArray()}};
    // The app id is null, not absent, and the same text moves to the class. The expected class
    // name is therefore met only if the reader falls back to window_properties.
    if (options.XWayland) {
        view["app_id"] = QJsonValue::Null;
        view["window_properties"] = QJsonObject{{"class", appId}, {"instance", "x"}};
    } else {
        view["app_id"] = appId;
    }
    return view;
}

// A tiled view with a 2-pixel border under a 25-pixel title bar.
QJsonObject Tiled(int id, int x, int y, int width, int height, ViewOptions options = {}) {
    // window_rect is relative to rect, so the two are added to get the content. Tiled(5, 0, 0,
    // 400, 600) gives rect (0, 25) sized 400 x 575 and window_rect (2, 0) sized 396 x 573, hence
    // content from (2, 25) to (398, 598).
    return View(id, "tiled", Box(x, y + 25, width, height - 25), Box(2, 0, width - 4, height - 27),
                options);
}

// A floating view, its container as sway reports it: type floating_con.
QJsonObject Floating(int id, int x, int y, int width, int height, ViewOptions options = {}) {
    // The arguments give the content, and the container is grown around it by 2 pixels left, right
    // and below. Floating(8, 100, 100, 200, 150) has its container at (98, 100) sized 204 x 152,
    // and its content comes back as (100, 100) to (300, 250).
    QJsonObject view = View(id, "floating", Box(x - 2, y, width + 4, height + 2),
                            Box(2, 0, width, height), options);
    view["type"] = "floating_con";
    return view;
}

// A container that is no view: its children are what counts. Its rect is empty while the children
// keep absolute positions, so a reader that clipped or offset them by the parent would fail.
// Passing "floating_con" as the type makes a floating group of views.
QJsonObject Split(int id, QJsonArray children, const char* type = "con") {
    return {{"id", id},
            {"type", type},
            {"fullscreen_mode", 0},
            {"rect", Box(0, 0, 0, 0)},
            {"nodes", children},
            {"floating_nodes", QJsonArray()}};
}

// Workspaces report a full-screen mode of 1 of their own.
QJsonObject Workspace(const char* name, QJsonArray tiled, QJsonArray floating = {}) {
    // The id is the same for every workspace, which does no harm because the expected lists hold
    // ids of views alone.
    return {{"id", 1000},           {"type", "workspace"}, {"name", name},
            {"fullscreen_mode", 1}, {"nodes", tiled},      {"floating_nodes", floating}};
}

// The rect is in layout units, and scale turns those into physical pixels. Both matter for the
// primary output, since expected rectangles are measured from its corner.
QJsonObject Output(const char* name, QJsonObject rect, double scale, QJsonArray workspaces) {
    return {{"id", 100},
            {"type", "output"},
            {"name", name},
            {"rect", rect},
            {"scale", scale},
            {"nodes", workspaces},
            {"floating_nodes", QJsonArray()}};
}

// Sway's hidden output that holds the scratchpad; listed first, without a scale.
QJsonObject ScratchpadOutput(QJsonArray hidden = {}) {
    // With no scale and a corner at (0, 0), this output gives itself away if it is taken for the
    // primary one: the case with the real output at (1000, 50) and scale 2 would then get other
    // rectangles.
    return {{"id", 2147483647},
            {"type", "output"},
            {"name", "__i3"},
            {"rect", Box(0, 0, 800, 600)},
            {"nodes", QJsonArray{Workspace("__i3_scratch", {}, hidden)}},
            {"floating_nodes", QJsonArray()}};
}

QJsonObject Tree(QJsonArray outputs) {
    return {{"id", 1}, {"type", "root"}, {"rect", Box(0, 0, 800, 600)}, {"nodes", outputs}};
}

// The real output has its corner at (0, 0) and scale 1, so expected rectangles equal the layout
// coordinates of the content.
QJsonObject OneOutput(QJsonArray tiled, QJsonArray floating = {}) {
    return Tree({ScratchpadOutput(),
                 Output("HEADLESS-1", Box(0, 0, 800, 600), 1, {Workspace("1", tiled, floating)})});
}

// Expected runs from the topmost window down, so its order is checked as well as its members.
struct TreeCase {
    const char* Name;
    QJsonObject Tree;
    std::vector<SwayWindow> Expected;
};

// GoogleTest prints a parameter with this operator, so a failure shows the case's name instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TreeCase& c) {
    return os << c.Name;
}

std::vector<TreeCase> Cases() {
    return {
        {"two tiled views: their content, without title bar and border",
         OneOutput({Tiled(5, 0, 0, 400, 600), Tiled(6, 400, 0, 400, 600)}),
         {{6, L"tiled", {402, 25, 798, 598}}, {5, L"tiled", {2, 25, 398, 598}}}},
        {"views inside split containers",
         OneOutput({Split(7, {Tiled(5, 0, 0, 400, 300), Tiled(6, 0, 300, 400, 300)})}),
         {{6, L"tiled", {2, 325, 398, 598}}, {5, L"tiled", {2, 25, 398, 298}}}},
        {"floating above tiled, the later floating above the earlier",
         OneOutput({Tiled(5, 0, 0, 800, 600)},
                   {Floating(8, 100, 100, 200, 150), Floating(9, 150, 120, 160, 120)}),
         {{9, L"floating", {150, 120, 310, 240}},
          {8, L"floating", {100, 100, 300, 250}},
          {5, L"tiled", {2, 25, 798, 598}}}},
        {"a floating container of two views",
         OneOutput({}, {Split(7, {Tiled(5, 100, 100, 200, 200), Tiled(6, 300, 100, 200, 200)},
                              "floating_con")}),
         {{6, L"tiled", {302, 125, 498, 298}}, {5, L"tiled", {102, 125, 298, 298}}}},
        {"full-screen: the views it hides are not visible, its dialog stands above it",
         OneOutput(
             {Tiled(5, 0, 0, 800, 600, {.Visible = false}),
              View(6, "player", Box(0, 0, 800, 600), Box(0, 0, 800, 600), {.FullScreenMode = 1})},
             {Floating(8, 100, 100, 200, 150),
              Floating(9, 300, 300, 100, 100, {.Visible = false})}),
         {{8, L"floating", {100, 100, 300, 250}}, {6, L"player", {0, 0, 800, 600}}}},
        {"a floating view full-screen stands below its dialogs",
         OneOutput({}, {Floating(9, 0, 0, 800, 600, {.FullScreenMode = 1}),
                        Floating(8, 100, 100, 200, 150)}),
         {{8, L"floating", {100, 100, 300, 250}}, {9, L"floating", {0, 0, 800, 600}}}},
        {"full-screen across outputs above every floating view",
         OneOutput({Split(7, {Tiled(5, 0, 0, 800, 600, {.FullScreenMode = 2})})},
                   {Floating(8, 100, 100, 200, 150)}),
         {{5, L"tiled", {2, 25, 798, 598}}, {8, L"floating", {100, 100, 300, 250}}}},
        {"a hidden workspace's views are not visible",
         Tree({ScratchpadOutput(),
               Output("HEADLESS-1", Box(0, 0, 800, 600), 1,
                      {Workspace("1", {Tiled(5, 0, 0, 800, 600)}),
                       Workspace("2", {Tiled(6, 0, 0, 800, 600, {.Visible = false})},
                                 {Floating(8, 10, 10, 50, 50, {.Visible = false})})})}),
         {{5, L"tiled", {2, 25, 798, 598}}}},
        {"the scratchpad's hidden views, and its output is not the primary one",
         Tree({ScratchpadOutput({Floating(8, 10, 10, 50, 50, {.Visible = false})}),
               Output("HEADLESS-1", Box(0, 0, 800, 600), 2, {Workspace("1", {})})}),
         {}},
        {"at scale 2 from the output's corner: physical pixels of the primary output",
         Tree(
             {ScratchpadOutput(), Output("HEADLESS-1", Box(1000, 50, 400, 300), 2,
                                         {Workspace("1", {}, {Floating(8, 1100, 100, 150, 75)})})}),
         {{8, L"floating", {200, 100, 500, 250}}}},
        {"fractional scale rounds each edge",
         Tree({Output("HEADLESS-1", Box(0, 0, 640, 480), 1.5,
                      {Workspace("1", {}, {Floating(8, 11, 11, 101, 51)})})}),
         {{8, L"floating", {17, 17, 168, 93}}}},
        {"a second output's views lie outside the primary output's picture",
         Tree({Output("HEADLESS-1", Box(0, 0, 800, 600), 1,
                      {Workspace("1", {Tiled(5, 0, 0, 800, 600)})}),
               Output("HEADLESS-2", Box(800, 0, 640, 480), 1,
                      {Workspace("2", {Tiled(6, 800, 0, 640, 480)})})}),
         {{6, L"tiled", {802, 25, 1438, 478}}, {5, L"tiled", {2, 25, 798, 598}}}},
        {"the program's own windows are left out",
         OneOutput({Tiled(5, 0, 0, 800, 600)}, {Floating(8, 100, 100, 200, 150, {.Pid = OwnPid})}),
         {{5, L"tiled", {2, 25, 798, 598}}}},
        {"an XWayland view's class",
         OneOutput({Tiled(5, 0, 0, 800, 600, {.XWayland = true})}),
         {{5, L"tiled", {2, 25, 798, 598}}}},
        {"no outputs", Tree({ScratchpadOutput()}), {}},
        {"not a tree", QJsonObject(), {}},
    };
}

class SwayTreeWindows : public testing::TestWithParam<TreeCase> {};

TEST_P(SwayTreeWindows, VisibleViewsTopFirstWithContentInPhysicalPixels) {
    const TreeCase& c = GetParam();
    // Through the text, as the reply comes.
    const QJsonObject tree = QJsonDocument::fromJson(QJsonDocument(c.Tree).toJson()).object();

    // OwnPid is the id whose views are to be dropped, and one case gives it to a floating view to
    // prove that.
    const std::vector<SwayWindow> windows = SwayWindowsOf(tree, OwnPid);

    // Stops the test on a wrong count, because the loop indexes both lists with the same i.
    ASSERT_EQ(windows.size(), c.Expected.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i].Id, c.Expected[i].Id);
        EXPECT_EQ(windows[i].ClassName, c.Expected[i].ClassName);
        EXPECT_EQ(windows[i].Rect, c.Expected[i].Rect);
    }
}

// The cases are numbered by their place in the vector, so adding one at the end leaves the other
// test names as they were.
INSTANTIATE_TEST_SUITE_P(Trees, SwayTreeWindows, testing::ValuesIn(Cases()));

} // namespace
