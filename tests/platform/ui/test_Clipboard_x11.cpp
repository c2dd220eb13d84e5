// The clipboard on a real X server: a capture put on the clipboard is still there for other
// clients after the program has exited, through the keeper when no clipboard manager runs
// or the one that runs does not save it, and through the manager when it does.

#include "tests/platform/ui/ClipboardManagerStandIn.h"
#include "tests/platform/ui/ClipboardPattern.h"
#include "tests/platform/ui/ClipboardTestDisplay.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XvfbServer.h"

#include <QByteArray>
#include <QImage>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

struct Output {
    int ExitCode = -1;
    QByteArray Stdout;
};

// Runs a command and reads its output to the end: a child left holding our pipe would keep
// this from returning, so it also shows that nothing stays attached to the program.
Output Run(const std::string& command) {
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.Stdout.append(buffer, qsizetype(n));
    const int status = pclose(pipe);
    out.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

Output RunClient(int w, int h) {
    return Run(std::string(CLIPBOARD_CLIENT) + " " + std::to_string(w) + " " + std::to_string(h) +
               " " + BinDir() + "/TolvaClipboardKeeper");
}

QByteArray Paste(const std::string& target) {
    return Run("timeout 20 xclip -selection clipboard -t " + target + " -o").Stdout;
}

QImage Decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Waits, within a generous bound, for the keeper's window to go with its connection.
bool WaitUntilGone(ClipboardDisplay& display, xcb_window_t window) {
    for (int i = 0; i < 200; ++i) {
        if (!display.WindowExists(window))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

struct Size {
    int W, H;
};

class KeeperTest : public testing::TestWithParam<Size> {};

// No clipboard manager runs here, so the keeper must hold the capture; 400 x 300 makes the
// bitmap large enough to go out in INCR steps.
TEST_P(KeeperTest, ProgramExit_ImageStaysForOtherClientsUntilTakenOver) {
    const Size size = GetParam();
    const QImage expected = ClipboardPattern(size.W, size.H);

    const Output client = RunClient(size.W, size.H);

    ASSERT_EQ(client.ExitCode, 0);
    ASSERT_EQ(client.Stdout, "keeper\n");
    const QByteArray targets = Paste("TARGETS");
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/bmp")) << targets.toStdString();
    const QByteArray bmp = Paste("image/bmp");
    EXPECT_TRUE(bmp.startsWith("BM"));
    EXPECT_EQ(Decode(bmp), expected);
    const QByteArray png = Paste("image/png");
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(Decode(png), expected);

    ClipboardDisplay display;
    const xcb_window_t keeper = display.Owner("CLIPBOARD");
    ASSERT_NE(keeper, xcb_window_t(XCB_WINDOW_NONE));
    const xcb_window_t mine = display.NewWindow();
    xcb_set_selection_owner(display.Connection(), mine, display.Atom("CLIPBOARD"),
                            XCB_CURRENT_TIME);
    xcb_flush(display.Connection());
    EXPECT_TRUE(WaitUntilGone(display, keeper));
    EXPECT_EQ(display.Owner("CLIPBOARD"), mine);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeeperTest,
                         testing::Values(Size{1, 1}, Size{37, 23}, Size{400, 300}),
                         [](const testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.W) + "x" +
                                    std::to_string(info.param.H);
                         });

// Starts the client that copies an 8 x 8 picture and, told to, hands it to the keeper at
// exit; its output, once it has said that the clipboard is assigned. Null when it did not.
FILE* StartAssigningClient() {
    FILE* pipe = popen(
        (std::string(CLIPBOARD_CLIENT) + " 8 8 " + BinDir() + "/TolvaClipboardKeeper wait").c_str(),
        "r");
    char line[64] = {};
    if (pipe && fgets(line, sizeof line, pipe) && std::string(line) == "assigned\n")
        return pipe;
    if (pipe)
        pclose(pipe);
    return nullptr;
}

// Someone else copied something before the program ended: the program hands nothing over
// and leaves the other client's clipboard alone.
TEST(HandOverTest, ClipboardTakenBeforeExit_HandsNothingOver) {
    FILE* pipe = StartAssigningClient();
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ClipboardDisplay display;
    const xcb_window_t mine = display.NewWindow();
    xcb_set_selection_owner(display.Connection(), mine, display.Atom("CLIPBOARD"),
                            XCB_CURRENT_TIME);
    xcb_flush(display.Connection());

    QByteArray rest;
    while (fgets(line, sizeof line, pipe))
        rest += line;
    const int status = pclose(pipe);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rest, "none\n");
    EXPECT_EQ(display.Owner("CLIPBOARD"), mine);
}

// The timestamp the clipboard's owner answers for the TIMESTAMP target; 0 when it gives none
// within 20 seconds.
xcb_timestamp_t OwnersTimestamp(ClipboardDisplay& display) {
    xcb_connection_t* c = display.Connection();
    const xcb_window_t window = display.NewWindow();
    const xcb_atom_t property = display.Atom("TOLVA_TEST_TIMESTAMP");
    xcb_convert_selection(c, window, display.Atom("CLIPBOARD"), display.Atom("TIMESTAMP"), property,
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    for (int waited = 0; waited < 20000;) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            waited += poll(&p, 1, 100) == 0 ? 100 : 0;
            continue;
        }
        const bool answer = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
        free(event);
        if (!answer)
            continue;
        const QByteArray value = display.Property(window, property, true);
        xcb_timestamp_t time = 0;
        if (value.size() == sizeof time)
            std::memcpy(&time, value.constData(), sizeof time);
        return time;
    }
    return 0;
}

// Another program that takes the clipboard with a timestamp of its choosing and answers
// TIMESTAMP requests with it, as owners do.
class OtherOwner {
public:
    explicit OtherOwner(xcb_timestamp_t time) : FTime(time) {
        FWindow = FDisplay.NewWindow();
        xcb_set_selection_owner(FDisplay.Connection(), FWindow, FDisplay.Atom("CLIPBOARD"), time);
        if (FDisplay.Owner("CLIPBOARD") != FWindow)
            throw std::runtime_error("cannot take the clipboard");
        FThread = std::thread([this] { Serve(); });
    }
    ~OtherOwner() {
        FStop = true;
        FThread.join();
    }
    xcb_window_t Window() const { return FWindow; }

private:
    void Serve() {
        xcb_connection_t* c = FDisplay.Connection();
        const xcb_atom_t timestamp = FDisplay.Atom("TIMESTAMP");
        while (!FStop) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                poll(&p, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request.time;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                if (request.target == timestamp) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor,
                                        request.property, XCB_ATOM_INTEGER, 32, 1, &FTime);
                    notify.property = request.property;
                }
                xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
            }
            free(event);
        }
    }

    ClipboardDisplay FDisplay;
    xcb_timestamp_t FTime;
    xcb_window_t FWindow;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Another program copies with the very timestamp the program took the clipboard with, which
// Qt does not count as losing it: the server's word decides, and the other copy stays.
TEST(HandOverTest, ClipboardTakenInTheSameMillisecond_HandsNothingOver) {
    FILE* pipe = StartAssigningClient();
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ClipboardDisplay display;
    const xcb_timestamp_t programs = OwnersTimestamp(display);
    ASSERT_NE(programs, xcb_timestamp_t(0));
    OtherOwner other(programs);

    QByteArray rest;
    while (fgets(line, sizeof line, pipe))
        rest += line;
    const int status = pclose(pipe);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rest, "none\n");
    EXPECT_EQ(display.Owner("CLIPBOARD"), other.Window());
}

struct ManagerCase {
    const char* Name;
    ManagerOrder Order;
    const char* Outcome; // what the program reports: the manager or the keeper holds it
};

void PrintTo(const ManagerCase& managerCase, std::ostream* out) {
    *out << managerCase.Name;
}

class ManagerTest : public testing::TestWithParam<ManagerCase> {};

// Waits, within a generous bound, until the expected client owns CLIPBOARD: a manager may
// take it only once the server has closed the program's connection.
bool WaitForClipboardOwner(ClipboardDisplay& display, xcb_window_t expected) {
    for (int i = 0; i < 200; ++i) {
        if (display.Owner("CLIPBOARD") == expected)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// Whatever order the manager answers and takes the clipboard in, the capture is pastable
// exactly after the program has gone, and the manager is asked once.
TEST_P(ManagerTest, ProgramExit_CaptureStaysPastable) {
    const ManagerCase& managerCase = GetParam();
    const QImage expected = ClipboardPattern(37, 23);
    ClipboardManagerStandIn manager(managerCase.Order);

    const Output client = RunClient(37, 23);

    ASSERT_EQ(client.ExitCode, 0);
    EXPECT_EQ(client.Stdout.toStdString(), std::string(managerCase.Outcome) + "\n");
    ClipboardDisplay display;
    // The keeper owns the clipboard before the program exits.
    if (client.Stdout == "manager\n") {
        ASSERT_TRUE(WaitForClipboardOwner(display, manager.Window()));
    }
    EXPECT_EQ(Decode(Paste("image/png")), expected);
    EXPECT_EQ(Decode(Paste("image/bmp")), expected);
    EXPECT_EQ(manager.SaveRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ManagerTest,
    testing::Values(ManagerCase{"AnswersThenTakes", ManagerOrder::AnswersThenTakes, "manager"},
                    ManagerCase{"TakesThenAnswers", ManagerOrder::TakesThenAnswers, "manager"},
                    ManagerCase{"TakesWhenAskerGone", ManagerOrder::TakesWhenAskerGone, "manager"},
                    ManagerCase{"TakesWhenOwnerGone", ManagerOrder::TakesWhenOwnerGone, "manager"},
                    ManagerCase{"NeverAnswers", ManagerOrder::NeverAnswers, "keeper"},
                    ManagerCase{"AnswersNotSaved", ManagerOrder::AnswersNotSaved, "keeper"}),
    [](const testing::TestParamInfo<ManagerCase>& info) { return info.param.Name; });

// A manager that fetches a 4K capture slowly, pausing before each request and each INCR
// step, takes longer in all (at least six pauses) than the silence after which the program
// gives up on a manager; it still gets all of it, since fetching is not silence.
TEST(SlowManagerTest, LargeCaptureFetchedSlowly_IsSavedWhole) {
    const QImage expected = ClipboardPattern(3840, 2160);
    ClipboardManagerStandIn manager(ManagerOrder::AnswersThenTakes, 100);

    const Output client = RunClient(3840, 2160);

    manager.Stop();
    EXPECT_EQ(client.ExitCode, 0);
    EXPECT_EQ(client.Stdout, "manager\n");
    EXPECT_EQ(manager.SaveRequests(), 1);
    EXPECT_EQ(Decode(manager.Saved["image/bmp"]), expected);
    EXPECT_EQ(Decode(manager.Saved["image/png"]), expected);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(320, 240);
    return RUN_ALL_TESTS();
}
