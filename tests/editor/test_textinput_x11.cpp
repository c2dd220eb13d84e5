// The text entry box over a capture overlay on a real X server (Xvfb), with keys and the
// pointer from xdotool: Esc typed in the box ends the capture whatever came before it, and
// a drag on the box moves it with the pointer and drops it inside the canvas.

#include "capture/CopyScreenFrm.h"
#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/textinput.h"
#include "platform/ui/Application.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int SW = 640;
constexpr int SH = 480;

// Waits for a condition while the program's own events are handled.
bool WaitWithEvents(const std::function<bool()>& condition) {
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

QString At(int x, int y) {
    return QStringLiteral("%1 %2").arg(x).arg(y);
}

// The overlay as a capture shows it, the toolbar under a region, and the text box opened
// on a canvas over the region at (100, 100), 300 x 200.
class BoxOverOverlay : public testing::Test {
protected:
    static constexpr int CanvasLeft = 100;
    static constexpr int CanvasTop = 100;

    void SetUp() override {
        Application->SetErrorBox([this](const QString& message) { errors << message; });
        PlaceDataFiles();
        overlay = CreateForm<TCopyScreenForm>(nullptr);
        overlay->OnCloseForm = [this](TObject*) { closed = true; };
        overlay->SetWindowState(wsMaximized);
        overlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));

        frmcapturetool = new Tfrmcapturetool(overlay);
        frmcapturetool->SetBorderStyle(bsNone);
        frmcapturetool->SetFormStyle(fsStayOnTop);
        frmcapturetool->SetBounds(100, 310, 120, 30);
        frmcapturetool->show();
        frmeditbmp = new Tfrmeditbmp(overlay);
        frmeditbmp->SetBounds(CanvasLeft, CanvasTop, 300, 200);

        frmtextinput = CreateForm<Tfrmtextinput>(overlay);
        box = frmtextinput;
        const int x = 20, y = 20, size = frmcapturetool->TextSize;
        box->SetBounds(CanvasLeft + x, CanvasTop + y, 30, 2 * size);
        box->Memo1->Clear();
        box->MaxTextWidth = 300 - x - 2;
        box->MaxTextHeight = 200 - y - 2;
        box->Memo1->SetFontSize(size);
        box->Memo1->SetFontColor(frmcapturetool->textColor);
        box->Memo1->SetWordWrap(false);
        box->Caninput = true;
        box->show();
        // The box takes the keys with the focus, or holds the keyboard where the focus
        // would pull the overlay under the panels.
        ASSERT_TRUE(WaitWithEvents([&] {
            return QApplication::focusWidget() == box->Memo1->Editor() &&
                   (InputFocus() == xcb_window_t(box->winId()) || KeyboardHeld());
        }));
    }

    void TearDown() override {
        frmtextinput = nullptr;
        frmeditbmp = nullptr;
        frmcapturetool = nullptr;
        delete overlay.data();
        QCoreApplication::processEvents();
        Application->SetErrorBox(nullptr);
    }

    static void PlaceDataFiles() {
        const QString images = QCoreApplication::applicationDirPath() + "/images/";
        const QString shipped = QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/";
        QDir().mkpath(images);
        for (const char* name : {"glass.png", "copyscreen.ani"}) {
            if (!QFile::exists(images + name))
                QFile::copy(shipped + name, images + name);
            ASSERT_TRUE(QFile::exists(images + name)) << name;
        }
    }

    QPointer<TCopyScreenForm> overlay;
    QPointer<Tfrmtextinput> box;
    bool closed = false;
    QStringList errors;
};

struct EscCase {
    const char* Name;
    const char* Keys; // xdotool key names typed before Esc
    const char* Text; // what they typed into the box
};

class EscTest : public BoxOverOverlay, public testing::WithParamInterface<EscCase> {};

TEST_P(EscTest, EscTypedAfterOtherKeys_EndsTheCapture) {
    const EscCase& c = GetParam();
    if (c.Keys) {
        Xdo(QStringLiteral("key %1").arg(c.Keys));
        ASSERT_TRUE(WaitWithEvents([&] { return box->Memo1->Text() == c.Text; }))
            << box->Memo1->Text().toStdString();
    }
    EXPECT_FALSE(closed);
    Xdo("key Escape");
    EXPECT_TRUE(WaitWithEvents([&] { return overlay.isNull() && box.isNull(); }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(frmtextinput, nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

const EscCase EscCases[] = {
    {"None", nullptr, ""},
    {"ALetter", "a", "a"},
    {"Return", "Return", "\n"},
    {"ALetterAndReturn", "a Return", "a\n"},
};
INSTANTIATE_TEST_SUITE_P(KeysBefore, EscTest, testing::ValuesIn(EscCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BoxOverOverlay, DragOnTheBox_MovesItWithThePointerAndDropsItInsideTheCanvas) {
    TestWindows x;
    ASSERT_FALSE(x.HasWindowManager());
    Xdo("type 'drag me'");
    ASSERT_TRUE(WaitWithEvents([&] { return box->Memo1->Text() == "drag me"; }));
    const int w = box->Width(), h = box->Height();
    ASSERT_GT(w, 30);
    const struct {
        const char* Name;
        QPoint By; // how far the pointer goes
        QPoint Dropped;
    } cases[] = {
        {"inside", {40, 30}, {160, 150}},
        {"past the right edge", {300, 10}, {400 - w, 130}},
        {"past the top left", {-100, -100}, {100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        box->SetBounds(120, 120, w, h);
        ASSERT_TRUE(WaitWithEvents([&] {
            return x.RootRect(xcb_window_t(box->winId())) == TRect{120, 120, 120 + w, 120 + h};
        }));
        const QPoint press(125, 125);
        const QPoint halfway = press + c.By / 2, end = press + c.By;
        Xdo(QStringLiteral("mousemove %1 mousedown 1 mousemove %2 mousemove %3 mouseup 1")
                .arg(At(press.x(), press.y()), At(halfway.x(), halfway.y()), At(end.x(), end.y())));
        EXPECT_TRUE(WaitWithEvents([&] {
            return box->Left() == c.Dropped.x() && box->Top() == c.Dropped.y() &&
                   x.RootRect(xcb_window_t(box->winId())) ==
                       TRect{c.Dropped.x(), c.Dropped.y(), c.Dropped.x() + w, c.Dropped.y() + h};
        })) << box->Left()
            << "," << box->Top();
        EXPECT_EQ(box->Memo1->Cursor(), crSizeAll);
        // The drag moved the box; it selected no text.
        EXPECT_FALSE(box->Memo1->Editor()->textCursor().hasSelection());
        EXPECT_EQ(box->Memo1->Text(), "drag me");
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(SW, SH);
    TApplication application(argc, argv);
    application.Initialize();
    return RUN_ALL_TESTS();
}
