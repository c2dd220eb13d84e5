// Keys as the user types them on the overlay, through the window system: whatever keys came
// before, Esc ends the capture with exit code 0.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int SW = 800;
constexpr int SH = 600;

class Keys : public testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb = new XvfbServer(SW, SH);
        desktop = new QImage(KnownDesktop(SW, SH));
        picture = new DesktopPicture(*desktop);
    }
    static void TearDownTestSuite() {
        delete picture;
        delete desktop;
        delete xvfb;
    }

    static XvfbServer* xvfb;
    static QImage* desktop;
    static DesktopPicture* picture;
};

XvfbServer* Keys::xvfb = nullptr;
QImage* Keys::desktop = nullptr;
DesktopPicture* Keys::picture = nullptr;

TEST_F(Keys, KeysTypedBeforeEsc_EscEndsTheCaptureWithExitCode0) {
    const struct {
        const char* Name;
        const char* Keys; // xdotool key names typed before Esc
    } cases[] = {
        {"none", nullptr},
        {"a letter", "a"},
        {"Shift", "shift"},
        {"Return", "Return"},
        {"a letter, Shift and Return", "a shift Return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Xdo("mousemove 400 300");
        ChildProcess program(BinDir() + "/TolvaScreenShot");
        ASSERT_TRUE(WaitFor([&] {
            return (GrabScreen().pixel(SW - 10, 10) | 0xFF000000u) ==
                   Veiled(desktop->pixel(SW - 10, 10));
        })) << program.ErrorOutput();
        if (c.Keys)
            Xdo(QStringLiteral("key %1").arg(c.Keys));
        // The keys before changed nothing: the program still runs, the overlay still shows.
        EXPECT_TRUE(program.Running());
        Xdo("key Escape");
        EXPECT_EQ(program.WaitExit(10000), 0) << program.ErrorOutput();
        EXPECT_EQ(ClipboardOwner(), 0u);
    }
}

} // namespace
