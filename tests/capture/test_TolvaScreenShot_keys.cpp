// Keys as the user types them on the overlay, through the window system: whatever keys came
// before, Esc ends the capture with exit code 0.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int SW = 800;
constexpr int SH = 600;

class Keys : public testing::Test {
protected:
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({SW, SH});
        desktop = new QImage(KnownDesktop(SW, SH));
        desk->ShowPicture(*desktop);
    }
    static void TearDownTestSuite() {
        delete desktop;
        desk.reset();
    }

    static std::unique_ptr<ProgramDesktop> desk;
    static QImage* desktop;
};

std::unique_ptr<ProgramDesktop> Keys::desk;
QImage* Keys::desktop = nullptr;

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
        desk->MoveTo(400, 300);
        const std::unique_ptr<ChildProcess> program = desk->StartProgram();
        ASSERT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(SW - 10, 10) | 0xFF000000u) ==
                   Veiled(desktop->pixel(SW - 10, 10));
        })) << program->ErrorOutput();
        if (c.Keys)
            desk->Keys(c.Keys);
        // The keys before changed nothing: the program still runs, the overlay still shows.
        EXPECT_TRUE(program->Running());
        desk->Keys("Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
        EXPECT_FALSE(desk->ClipboardHeld());
    }
}

} // namespace
