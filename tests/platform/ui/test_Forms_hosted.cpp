// Tool forms drawn inside their owner's window, as a backend that cannot place top-level
// windows asks: bounds in screen coordinates, stacking by level, shapes, paint beside the
// owner's, keys that stay in the form, and window ids that make no native window.

#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Regions.h"
#include "platform/ui/StdCtrls.h"
#include "platform/winapi/WindowSystem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The offscreen platform, with the tool forms hosted by their owner and windows kept until
// the program exits, as on Wayland.
class HostingBackend : public Backend {
public:
    const char* QtPlatform() const override { return "offscreen"; }
    std::unique_ptr<Desktop> CreateDesktop() override { return FOffscreen->CreateDesktop(); }
    std::unique_ptr<WindowSystem> CreateWindowSystem() override {
        return FOffscreen->CreateWindowSystem();
    }
    bool HostsToolForms() const override { return true; }
    bool KeepsWindowsUntilExit() const override { return true; }

private:
    std::unique_ptr<Backend> FOffscreen = CreateOffscreenBackend();
};

const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);
constexpr TColor clBlue = 0xFF0000; // blue in the low byte's order: 0x00BBGGRR

// A form that fills itself with one colour.
class FilledForm : public TForm {
public:
    FilledForm(QWidget* owner, TColor colour) : TForm(owner) {
        SetBorderStyle(bsNone);
        OnPaint = [this, colour](TObject*) {
            Canvas().Brush.Color = colour;
            Canvas().FillRect({0, 0, ClientWidth(), ClientHeight()});
            ++Paints;
        };
        SetOpaquePaint(true);
    }
    int Paints = 0;
};

class HostedFormTest : public testing::Test {
protected:
    void SetUp() override {
        owner = std::make_unique<FilledForm>(nullptr, clRed);
        owner->SetBounds(50, 40, 300, 200);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }

    // A bar owned by the overlay-like owner, at screen coordinates.
    FilledForm* Bar(int left, int top, int level = 0) {
        auto* bar = new FilledForm(owner.get(), clBlue);
        bar->SetStackingLevel(level);
        bar->SetBounds(left, top, 60, 20);
        return bar;
    }
    // Shows the bar and waits for its first paint, which the toolkit defers.
    static void ShowPainted(FilledForm* bar) {
        bar->show();
        ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->Paints > 0; }));
    }
    QRgb OwnerPixel(int x, int y) const { return owner->ShownImage().pixel(x, y) | 0xFF000000u; }

    std::unique_ptr<FilledForm> owner;
};

TEST_F(HostedFormTest, ToolForm_IsDrawnInsideItsOwnerAtItsScreenBounds) {
    FilledForm* bar = Bar(100, 90);
    ShowPainted(bar);
    EXPECT_FALSE(bar->isWindow());
    EXPECT_EQ(bar->window(), owner.get());
    EXPECT_EQ(bar->geometry(), QRect(50, 50, 60, 20));
    EXPECT_EQ(bar->Left(), 100);
    EXPECT_TRUE(bar->Showing());
    owner->repaint();
    EXPECT_EQ(OwnerPixel(50, 50), Blue);
    EXPECT_EQ(OwnerPixel(109, 69), Blue);
    EXPECT_EQ(OwnerPixel(49, 50), Red);
    EXPECT_EQ(OwnerPixel(110, 69), Red);
    // A form with a frame stays a window of its own.
    TForm framed(owner.get());
    EXPECT_TRUE(framed.isWindow());
}

TEST_F(HostedFormTest, HigherLevel_StaysAboveWhicheverIsShownLater) {
    FilledForm* top = Bar(100, 90, 2);
    FilledForm* bottom = Bar(100, 90, 1);
    top->show();
    bottom->show();
    const QObjectList order = owner->children();
    EXPECT_GT(order.indexOf(top), order.indexOf(bottom));
    // Shown again, the lower one still stays below.
    bottom->hide();
    bottom->show();
    EXPECT_GT(owner->children().indexOf(top), owner->children().indexOf(bottom));
}

TEST_F(HostedFormTest, Shape_ClipsTheFormAndItsWindowIdStaysItsOwn) {
    FilledForm* bar = Bar(100, 90);
    // Its corner cut away.
    HRGN shape = CreateRectRgn(4, 0, 60, 20);
    HRGN left = CreateRectRgn(0, 4, 4, 20);
    CombineRgn(shape, shape, left, RGN_OR);
    DeleteObject(left);
    ASSERT_TRUE(SetWindowRgn(bar->Handle(), shape, 1));
    ShowPainted(bar);
    // Asking for the id made no native window of it.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(bar->windowHandle());
    EXPECT_EQ(FindFormWindow(bar->Handle()), bar);
    owner->repaint();
    EXPECT_EQ(OwnerPixel(50, 50), Red);
    EXPECT_EQ(OwnerPixel(54, 54), Blue);
}

// The owner paints the bounding rectangle of what it is asked for, or of parts of it; the
// bar between two asked-for rectangles keeps its pixels, also where a strip far away makes
// the paint go in parts.
TEST_F(HostedFormTest, OwnerPaintAroundTheForm_LeavesItsPixels) {
    FilledForm* bar = Bar(100, 90);
    ShowPainted(bar);
    const QRegion aroundTheBar = QRegion(10, 55, 30, 10) + QRegion(150, 55, 30, 10);
    for (const QRegion& asked : {aroundTheBar, aroundTheBar + QRegion(10, 180, 280, 15)}) {
        owner->repaint();
        const int barPaints = bar->Paints;
        owner->repaint(asked);
        EXPECT_EQ(bar->Paints, barPaints);
        EXPECT_EQ(OwnerPixel(80, 60), Blue) << asked.rectCount() << " rectangles asked for";
        EXPECT_EQ(OwnerPixel(20, 60), Red);
    }
}

// What the window system tells a control on a hosted form.
class MessageCounter : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    void WndProc(TMessage& message) override {
        if (message.Msg == CM_MOUSEENTER)
            ++Entered;
        if (message.Msg == WM_LBUTTONDOWN)
            Presses.push_back({LParamX(message.LParam), LParamY(message.LParam)});
        TGraphicControl::WndProc(message);
    }
    int Entered = 0;
    std::vector<TPoint> Presses;
};

TEST_F(HostedFormTest, PointerOverAControl_EntersAndPressesItInFormCoordinates) {
    FilledForm* bar = Bar(100, 90);
    auto* button = new MessageCounter(bar);
    button->SetParent(bar);
    button->SetBounds(20, 5, 10, 10);
    ShowPainted(bar);
    // Owner coordinates: the bar lies at (50, 50) in its owner's window.
    QTest::mouseMove(owner->windowHandle(), QPoint(75, 60));
    EXPECT_EQ(button->Entered, 1);
    QTest::mousePress(owner->windowHandle(), Qt::LeftButton, {}, QPoint(75, 60));
    QTest::mouseRelease(owner->windowHandle(), Qt::LeftButton, {}, QPoint(75, 60));
    ASSERT_EQ(button->Presses.size(), 1u);
    EXPECT_EQ(button->Presses[0].X, 5);
    EXPECT_EQ(button->Presses[0].Y, 5);
}

TEST_F(HostedFormTest, TextBox_TakesTheKeysAndKeepsEscFromItsOwner) {
    int ownerKeys = 0;
    owner->OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++ownerKeys; };
    QApplication::setActiveWindow(owner.get());
    auto* box = new TForm(owner.get());
    box->SetBorderStyle(bsNone);
    box->SetBounds(100, 90, 120, 40);
    auto* memo = new TMemo(box);
    memo->SetParent(box);
    memo->SetAlign(alClient);
    box->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->Editor()->hasFocus(); }));
    QTest::keyClicks(memo->Editor(), "ab");
    QTest::keyClick(memo->Editor(), Qt::Key_Escape);
    EXPECT_EQ(memo->Text(), "ab");
    EXPECT_EQ(ownerKeys, 0);
}

// A released window stays up until the form is freed from the event loop, which then takes
// it down with the form.
TEST(KeptWindowTest, ReleasedForm_StaysShownUntilFreed) {
    QPointer<TForm> form = new TForm(nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->Release();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }));
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QCursor::setPos(-10000, -10000);
    UseBackend(std::make_unique<HostingBackend>());
    return RUN_ALL_TESTS();
}
