// The hand-over with the clipboard managers that desktops run, each on an X server and a
// D-Bus session of its own: capture after capture, each is pasted exactly once the program
// has gone.

#include "tests/platform/ui/ClipboardPattern.h"
#include "tests/platform/ui/ClipboardTestDisplay.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A desktop session's private message bus, as dbus-launch starts one; ended with the test.
class SessionBus {
public:
    SessionBus() {
        const QByteArray output = CommandOutput("dbus-launch --sh-syntax");
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS='"))
                FAddress = QString::fromUtf8(line.mid(26, line.indexOf('\'', 26) - 26));
            else if (line.startsWith("DBUS_SESSION_BUS_PID="))
                FPid = pid_t(line.mid(21, line.indexOf(';') - 21).toInt());
        }
    }
    ~SessionBus() {
        if (FPid > 0)
            kill(FPid, SIGTERM);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Running() const { return FPid > 0 && !FAddress.isEmpty(); }
    const QString& Address() const { return FAddress; }

private:
    QString FAddress;
    pid_t FPid = -1;
};

struct Manager {
    const char* Name;
    const char* Program;
    const char* Arguments;
};

// The client that stands in for the program on its way out: assigns, hands over, exits.
std::string HandOverCapture(int w, int h) {
    const std::string command = std::string(CLIPBOARD_CLIENT) + " " + std::to_string(w) + " " +
                                std::to_string(h) + " " + BinDir() + "/TolvaClipboardKeeper";
    return CommandOutput(command).toStdString();
}

QImage Pasted(const std::string& target) {
    QImage image;
    image.loadFromData(CommandOutput("timeout 20 xclip -selection clipboard -t " + target + " -o"));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Waits, within a generous bound, for what the test needs to see: a window of the manager's
// client owning the selection. Clients are told apart by the server's resource id ranges.
bool WaitForOwnerOfClient(ClipboardDisplay& display, const char* selection,
                          xcb_window_t clientWindow) {
    const uint32_t mask = xcb_get_setup(display.Connection())->resource_id_mask;
    for (int i = 0; i < 400; ++i) {
        const xcb_window_t owner = display.Owner(selection);
        if (owner != XCB_WINDOW_NONE &&
            (clientWindow == XCB_WINDOW_NONE || (owner & ~mask) == (clientWindow & ~mask)))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

class RealManagerTest : public testing::TestWithParam<Manager> {};

TEST_P(RealManagerTest, CapturesInARow_EachPastableAfterExit) {
    const Manager& manager = GetParam();
    XvfbServer xvfb(320, 240);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    SessionBus bus;
    ASSERT_TRUE(bus.Running());
    const QStringList environment{
        "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/.config",
        "XDG_RUNTIME_DIR=" + home.path(), "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
    ChildProcess daemon(manager.Program, environment,
                        QString(manager.Arguments).split(' ', Qt::SkipEmptyParts));
    ClipboardDisplay display;
    ASSERT_TRUE(WaitForOwnerOfClient(display, "CLIPBOARD_MANAGER", XCB_WINDOW_NONE))
        << daemon.ErrorOutput();
    const xcb_window_t managerWindow = display.Owner("CLIPBOARD_MANAGER");

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        // A size of its own for each capture, so that a stale clipboard shows.
        const int w = 40 + i, h = 30 + i;

        const std::string outcome = HandOverCapture(w, h);

        EXPECT_EQ(outcome, "manager\n");
        ASSERT_TRUE(WaitForOwnerOfClient(display, "CLIPBOARD", managerWindow));
        EXPECT_EQ(Pasted("image/png"), ClipboardPattern(w, h));
        EXPECT_EQ(Pasted("image/bmp"), ClipboardPattern(w, h));
    }
    EXPECT_TRUE(daemon.Running()) << daemon.ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(Desktops, RealManagerTest,
                         testing::Values(Manager{"Xfce", "/usr/bin/xfsettingsd",
                                                 "--disable-wm-check --sm-client-disable"}),
                         [](const testing::TestParamInfo<Manager>& info) {
                             return info.param.Name;
                         });

} // namespace
