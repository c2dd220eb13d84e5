// The program on a desktop of several monitors: a real X server whose RandR outputs are
// placed by xrandr, with a desktop picture of known pixels across the whole root window.
// Whatever the primary's place, the overlay covers exactly it, and the magnifier, regions,
// snapped windows and the clipboard count from its top-left corner.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// The dummy driver's first output is the primary at 1600 x 1200, its second the other
// monitor at 1024 x 768.
constexpr int PrimaryWidth = 1600, PrimaryHeight = 1200;
constexpr int OtherWidth = 1024, OtherHeight = 768;

struct Layout {
    const char* Name;
    Point Primary;              // its top-left on the root window
    std::optional<Point> Other; // nothing: the second output is off
    // A window across the primary's edge that faces the other monitor (or the root's edge).
    TRect Straddling;
    // A window wholly on the other monitor, where it would lie on the primary if the
    // window rectangles were taken in root coordinates.
    std::optional<TRect> Elsewhere;
};

const Layout Layouts[] = {
    {"PrimaryOnTheRight", {1024, 100}, Point{0, 0}, {900, 400, 1200, 600}, TRect{60, 60, 360, 260}},
    {"PrimaryOnTheLeft",
     {0, 0},
     Point{1600, 200},
     {1450, 400, 1750, 600},
     TRect{1700, 300, 2000, 500}},
    {"OneMonitor", {0, 0}, std::nullopt, {1450, 400, 1750, 600}, std::nullopt},
};

std::ostream& operator<<(std::ostream& os, const Layout& layout) {
    return os << layout.Name;
}

TRect PrimaryRect(const Layout& l) {
    return {l.Primary.X, l.Primary.Y, l.Primary.X + PrimaryWidth, l.Primary.Y + PrimaryHeight};
}

TRect Intersection(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

bool Contains(const TRect& r, Point p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// Places the outputs; the root grows or shrinks to hold them.
void Apply(const Layout& l) {
    int width = l.Primary.X + PrimaryWidth, height = l.Primary.Y + PrimaryHeight;
    std::string command = "xrandr --output DUMMY0 --mode 1600x1200 --pos " +
                          std::to_string(l.Primary.X) + "x" + std::to_string(l.Primary.Y) +
                          " --primary --output DUMMY1 ";
    if (l.Other) {
        command += "--mode 1024x768 --pos " + std::to_string(l.Other->X) + "x" +
                   std::to_string(l.Other->Y);
        width = std::max(width, l.Other->X + OtherWidth);
        height = std::max(height, l.Other->Y + OtherHeight);
    } else {
        command += "--off";
    }
    command += " --fb " + std::to_string(width) + "x" + std::to_string(height) + " 2>&1";
    const QByteArray output = CommandOutput(command);
    ASSERT_TRUE(output.isEmpty()) << command << ": " << output.toStdString();
}

} // namespace

class MonitorsTest : public testing::TestWithParam<Layout> {
protected:
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({4096, 2400, false, true});
        // The second output has no modes of its own until it is given one.
        CommandOutput("xrandr --addmode DUMMY1 1024x768 2>&1");
    }
    static void TearDownTestSuite() { desk.reset(); }

    void SetUp() override {
        // The magnified view is compared where the glass over it is clear: most of it.
        ASSERT_FALSE(glass.isNull());
        int clear = 0;
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 40; ++i)
                clear += qAlpha(glass.pixel(3 * i + 1, 3 * j + 1)) == 0;
        ASSERT_GT(clear, 40 * 30 / 2);
        Apply(GetParam());
        const QImage root = desk->Screenshot();
        desktop = KnownDesktop(root.width(), root.height());
        desk->ShowPicture(desktop);
        primary = PrimaryRect(GetParam());
        MoveTo({700, 500});
    }

    // A point in the primary's coordinates on the root window.
    Point OnRoot(Point p) const { return {p.X + primary.Left, p.Y + primary.Top}; }

    // Starts the program over what the screen shows now and waits for the first frame.
    void Start() {
        before = desk->Screenshot();
        program = desk->StartProgram();
        const Point corner = OnRoot({PrimaryWidth - 10, 10});
        ASSERT_TRUE(WaitFor([&] { return At(corner) == Veiled(before.pixel(corner.X, corner.Y)); }))
            << program->ErrorOutput();
    }

    QRgb At(Point root) {
        screen = desk->Screenshot();
        return Shown(root);
    }
    QRgb Shown(Point root) const { return screen.pixel(root.X, root.Y) | 0xFF000000u; }
    QRgb Before(Point root) const { return before.pixel(root.X, root.Y) | 0xFF000000u; }

    // Moves the pointer (primary coordinates) and waits for the magnifier box beside it.
    void MoveAndWaitForMagnifier(Point p) {
        MoveTo(p);
        const Point box = OnRoot({p.X + 10, p.Y + 10});
        ASSERT_TRUE(WaitFor([&] { return At(box) == Black; })) << p.X << "," << p.Y;
    }

    void MoveTo(Point p) {
        const Point root = OnRoot(p);
        desk->MoveTo(root.X, root.Y);
        pointer = p;
    }

    // The region's inside shows the snapshot undimmed, and the magnifier beside the pointer
    // is gone once the release has been handled.
    void WaitForFinishedRegion(Point inside) {
        const Point in = OnRoot(inside), box = OnRoot({pointer.X + 10, pointer.Y + 10});
        ASSERT_TRUE(WaitFor([&] { return At(in) == Before(in) && Shown(box) != Black; }));
    }

    // A double click inside the region puts it on the clipboard and ends the program.
    QImage FinishWithDoubleClick(Point p) {
        const Point root = OnRoot(p);
        desk->MoveTo(root.X, root.Y);
        desk->Click(1, 2);
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
        const QImage pasted = desk->PastedImage();
        desk->TakeClipboard();
        return pasted;
    }

    struct FrameDifferences {
        int Veil = 0, Elsewhere = 0, View = 0;
        int Total() const { return Veil + Elsewhere + View; }
    };

    // The frame with the pointer at p (primary coordinates), compared with the screen: on
    // the primary the veiled desktop, but for the magnifier box (with its text) and the
    // empty region's handles at its corner; the other monitors as they were; in the
    // magnified view, where the glass is clear, the snapshot around p.
    FrameDifferences FrameAfterMove(Point p) const {
        const Point corner = OnRoot({p.X + 10, p.Y + 10});
        const TRect magnifier{corner.X, corner.Y, corner.X + 122 + 40, corner.Y + 127 + 20};
        const TRect handles{primary.Left, primary.Top, primary.Left + 2, primary.Top + 2};
        FrameDifferences d;
        for (int y = 0; y < screen.height(); ++y) {
            const QRgb* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            const QRgb* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x) {
                if (Contains(magnifier, {x, y}) || Contains(handles, {x, y}))
                    continue;
                if (Contains(primary, {x, y}))
                    d.Veil += ((shown[x] ^ Veiled(was[x])) & 0xFFFFFFu) != 0;
                else
                    d.Elsewhere += ((shown[x] ^ was[x]) & 0xFFFFFFu) != 0;
            }
        }
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 40; ++i) {
                const int gx = 3 * i + 1, gy = 3 * j + 1;
                if (qAlpha(glass.pixel(gx, gy)) == 0)
                    d.View += Shown({corner.X + 1 + gx, corner.Y + 1 + gy}) !=
                              Before(OnRoot({p.X - 20 + i, p.Y - 15 + j}));
            }
        return d;
    }

    static std::unique_ptr<ProgramDesktop> desk;
    TRect primary;
    Point pointer{0, 0};
    QImage desktop, before, screen;
    const QImage glass{QString::fromStdString(BinDir() + "/images/glass.png")};
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> MonitorsTest::desk;

TEST_P(MonitorsTest, OverlayCoversThePrimary_MagnifierAndRegionCountFromItsCorner) {
    Start();
    const Point p{300, 200};
    MoveAndWaitForMagnifier(p);
    // The frame reaches the screen in pieces: the whole of it is waited for.
    const FrameDifferences d = FrameAfterMove(p);
    ASSERT_TRUE(WaitFor([&] {
        screen = desk->Screenshot();
        return FrameAfterMove(p).Total() == 0;
    })) << "veil "
        << d.Veil << ", elsewhere " << d.Elsewhere << ", magnified view " << d.View;
    EXPECT_EQ(FrameAfterMove(p).Total(), 0);

    // A dragged region: exactly its pixels reach the clipboard.
    const Point from{100, 600}, to{400, 800};
    const Point a = OnRoot(from), b = OnRoot(to);
    desk->MoveTo(a.X, a.Y);
    desk->Press();
    desk->MoveTo(b.X, b.Y);
    desk->Release();
    pointer = to;
    WaitForFinishedRegion({250, 700});
    EXPECT_EQ(FinishWithDoubleClick({200, 650}), before.copy(a.X, a.Y, 300, 200));
}

TEST_P(MonitorsTest, ClickedWindows_ClippedToThePrimary_OtherMonitorsWindowsNotFound) {
    TestWindows windows;
    windows.Open(WindowAt("Straddling", GetParam().Straddling.Left, GetParam().Straddling.Top,
                          GetParam().Straddling.Width(), GetParam().Straddling.Height(), 0x3366CC));
    if (GetParam().Elsewhere) {
        const TRect& r = *GetParam().Elsewhere;
        windows.Open(WindowAt("Elsewhere", r.Left, r.Top, r.Width(), r.Height(), 0xCC6633));
    }
    Start();

    // Where the other monitor's window would lie if it were taken in root coordinates, the
    // pointer finds nothing: the desktop stays veiled around it.
    if (GetParam().Elsewhere) {
        const TRect& r = *GetParam().Elsewhere;
        const Point p{r.Left + 20, r.Top + 20};
        if (p.X < PrimaryWidth && p.Y < PrimaryHeight) {
            MoveAndWaitForMagnifier(p);
            const Point probe = OnRoot({p.X - 5, p.Y - 5});
            EXPECT_EQ(Shown(probe), Veiled(before.pixel(probe.X, probe.Y)));
        }
    }

    // The part of the straddling window on the primary is found and taken, clipped to it.
    const TRect straddling = GetParam().Straddling;
    const TRect visible = Intersection(straddling, primary);
    const Point over{(visible.Left + visible.Right) / 2 - primary.Left,
                     (visible.Top + visible.Bottom) / 2 - primary.Top};
    MoveTo(over);
    const Point overRoot = OnRoot(over);
    ASSERT_TRUE(WaitFor([&] { return At(overRoot) == Before(overRoot); }));
    desk->Click();
    WaitForFinishedRegion({over.X, over.Y + 40});
    EXPECT_EQ(FinishWithDoubleClick({over.X, over.Y + 30}),
              before.copy(visible.Left, visible.Top, visible.Width(), visible.Height()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonitorsTest, testing::ValuesIn(Layouts),
                         [](const auto& info) { return std::string(info.param.Name); });
