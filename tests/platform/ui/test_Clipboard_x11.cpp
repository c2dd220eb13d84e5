// The clipboard on a real X server: a capture put on the clipboard is still there for other
// clients after the program has exited, through the keeper when no clipboard manager runs
// and through the manager when one does.

#include "tests/platform/ui/ClipboardPattern.h"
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

class Display {
public:
    Display() : FConnection(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(FConnection); }
    xcb_connection_t* Connection() const { return FConnection; }

    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    xcb_window_t Owner(const char* selection) {
        auto* reply = xcb_get_selection_owner_reply(
            FConnection, xcb_get_selection_owner(FConnection, Atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        free(reply);
        return owner;
    }

    xcb_window_t NewWindow() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const xcb_window_t window = xcb_generate_id(FConnection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        return window;
    }

    bool WindowExists(xcb_window_t window) {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, window), &error);
        free(error);
        free(reply);
        return reply != nullptr;
    }

    QByteArray Property(xcb_window_t window, xcb_atom_t property, bool remove = false) {
        auto* reply =
            xcb_get_property_reply(FConnection,
                                   xcb_get_property(FConnection, remove, window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                                   nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

private:
    xcb_connection_t* FConnection;
};

// Waits, within a generous bound, for the keeper's window to go with its connection.
bool WaitUntilGone(Display& display, xcb_window_t window) {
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

    Display display;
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
    Display display;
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
xcb_timestamp_t OwnersTimestamp(Display& display) {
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

    Display FDisplay;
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
    Display display;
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

// A clipboard manager that, asked to SAVE_TARGETS, copies each listed target from the
// clipboard's owner and then answers, as the freedesktop protocol has it.
class FakeManager {
public:
    FakeManager() {
        FWindow = FDisplay.NewWindow();
        xcb_set_selection_owner(FDisplay.Connection(), FWindow, FDisplay.Atom("CLIPBOARD_MANAGER"),
                                XCB_CURRENT_TIME);
        // The server has made us the manager before the program under test looks for one.
        if (FDisplay.Owner("CLIPBOARD_MANAGER") != FWindow)
            throw std::runtime_error("cannot become the clipboard manager");
        FThread = std::thread([this] { Serve(); });
    }
    ~FakeManager() { Stop(); }

    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

    // Saved data by target name; read it after Stop.
    std::map<std::string, QByteArray> Saved;

private:
    xcb_generic_event_t* Next() {
        xcb_connection_t* c = FDisplay.Connection();
        while (!FStop) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(c))
                return event;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return nullptr;
    }

    QByteArray Fetch(xcb_atom_t target) {
        xcb_connection_t* c = FDisplay.Connection();
        const xcb_atom_t property = FDisplay.Atom("FAKE_MANAGER_DATA");
        xcb_convert_selection(c, FWindow, FDisplay.Atom("CLIPBOARD"), target, property,
                              XCB_CURRENT_TIME);
        xcb_flush(c);
        while (xcb_generic_event_t* event = Next()) {
            const bool done = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            free(event);
            if (done)
                return FDisplay.Property(FWindow, property, true);
        }
        return {};
    }

    void Serve() {
        xcb_connection_t* c = FDisplay.Connection();
        while (xcb_generic_event_t* event = Next()) {
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                const QByteArray list = FDisplay.Property(request.requestor, request.property);
                const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.constData());
                for (size_t i = 0; i < size_t(list.size()) / sizeof(xcb_atom_t); ++i) {
                    auto* name =
                        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
                    const std::string target(xcb_get_atom_name_name(name),
                                             size_t(xcb_get_atom_name_name_length(name)));
                    free(name);
                    Saved[target] = Fetch(atoms[i]);
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                notify.property = request.property;
                xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
                free(event);
                return;
            }
            free(event);
        }
    }

    Display FDisplay;
    xcb_window_t FWindow;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST(ManagerTest, ProgramExit_HandsImageToClipboardManager) {
    FakeManager manager;

    const Output client = RunClient(21, 13);

    manager.Stop();
    std::map<std::string, QByteArray>& saved = manager.Saved;
    EXPECT_EQ(client.ExitCode, 0);
    EXPECT_EQ(client.Stdout, "manager\n");
    EXPECT_EQ(Decode(saved["image/png"]), ClipboardPattern(21, 13));
    EXPECT_EQ(Decode(saved["image/bmp"]), ClipboardPattern(21, 13));
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(320, 240);
    return RUN_ALL_TESTS();
}
