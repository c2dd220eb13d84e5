// Another program activated during a capture, under openbox: it comes above the overlay
// while it is active, and a click on the overlay brings the overlay back on top. The
// capture goes on throughout and Esc still ends it.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int SW = 800;
constexpr int SH = 600;
constexpr std::uint32_t OtherColour = 0x3CC83C;

TEST(Activation, AnotherProgramActivated_ComesAboveTheOverlay_ClickBringsTheOverlayBack) {
    const std::unique_ptr<ProgramDesktop> desk = ProgramDesktop::Start({SW, SH});
    const auto At = [&](int x, int y) { return desk->Screenshot().pixel(x, y) | 0xFF000000u; };
    const QImage desktop = KnownDesktop(SW, SH);
    desk->ShowPicture(desktop);
    TestWindows windows; // connected before openbox starts, as its probe window goes
    desk->StartWindowManager();
    const xcb_window_t other =
        windows.Open(WindowAt("TolvaOther", 100, 100, 300, 200, OtherColour));
    ASSERT_TRUE(
        WaitFor([&] { return windows.TopLevelOf(other) != other && windows.Viewable(other); }));
    const TRect client = windows.RootRect(other);
    const int cx = (client.Left + client.Right) / 2, cy = (client.Top + client.Bottom) / 2;
    const QRgb plain = OtherColour | 0xFF000000u;
    ASSERT_TRUE(WaitFor([&] { return At(cx, cy) == plain; }));

    desk->MoveTo(700, 500);
    const std::unique_ptr<ChildProcess> program = desk->StartProgram();
    // The overlay covers everything, the other program's window too.
    ASSERT_TRUE(WaitFor([&] { return At(cx, cy) == Veiled(plain); })) << program->ErrorOutput();

    desk->Activate(other);
    EXPECT_TRUE(WaitFor([&] { return At(cx, cy) == plain; }))
        << "the activated program stays under the overlay";
    EXPECT_TRUE(program->Running());

    // A click on the overlay, away from the other window: the overlay is on top again.
    desk->MoveTo(700, 500);
    desk->Click();
    EXPECT_TRUE(WaitFor([&] { return At(cx, cy) == Veiled(plain); }))
        << "the overlay did not come back on top";

    desk->Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

} // namespace
