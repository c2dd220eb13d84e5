// The hand-over to the clipboard keeper on a real X server, with the keeper started late:
// it serves the image even once the program has stopped waiting for it, and it claims the
// clipboard with the program's own timestamp, so a copy made by another client in between
// stays on the clipboard. The keeper claims before its pixels are complete and serves them
// once they are. Then the keeper as pasting clients meet it: requests stamped with the time
// of a user's action, and large images pasted one after the other.

#include "platform/keeper/ClipboardKeeper.h"
#include "platform/x11/XcbReply.h"
#include "tests/platform/ui/ClipboardPattern.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int W = 33;
constexpr int H = 21;

// A keeper that starts only when the test says so: a script that announces itself and
// waits for a file before it becomes the real keeper.
class LateKeeper {
public:
    LateKeeper() {
        FScript = FDir.filePath("keeper");
        QFile script(FScript);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "touch '%1/started'\n"
                                    "while [ ! -e '%1/go' ]; do sleep 0.01; done\n"
                                    "exec '%2/TolvaClipboardKeeper' \"$@\"\n")
                         .arg(FDir.path(), QString::fromStdString(BinDir()))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path() const { return FScript; }
    bool Started() const { return QFile::exists(FDir.filePath("started")); }
    void Go() {
        QFile go(FDir.filePath("go"));
        go.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir FDir;
    QString FScript;
};

std::unique_ptr<ChildProcess> StartClient(const LateKeeper& keeper) {
    return std::make_unique<ChildProcess>(
        CLIPBOARD_CLIENT, QStringList{},
        QStringList{QString::number(W), QString::number(H), keeper.Path()});
}

QImage Pasted() {
    QImage image;
    image.loadFromData(CommandOutput("timeout 20 xclip -selection clipboard -t image/png -o"));
    return image.convertToFormat(QImage::Format_RGB32);
}

// A client that pastes the way toolkits do, request by request: from its own window into
// one property, with the timestamp it is given, reading large answers in INCR steps.
class Paster {
public:
    Paster() : FConnection(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        FWindow = xcb_generate_id(FConnection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        const char* const names[] = {"CLIPBOARD", "TOLVA_PASTE", "TOLVA_CLOCK", "INCR"};
        const auto atoms = InternAtoms(FConnection, names);
        FClipboard = atoms[0];
        FProperty = atoms[1];
        FClock = atoms[2];
        FIncr = atoms[3];
    }
    ~Paster() { xcb_disconnect(FConnection); }
    Paster(const Paster&) = delete;
    Paster& operator=(const Paster&) = delete;

    xcb_atom_t Atom(const char* name) { return InternAtom(FConnection, name); }

    // The server's time now, as a client learns it: from the notice of a property change.
    std::optional<xcb_timestamp_t> ServerTime() {
        xcb_change_property(FConnection, XCB_PROP_MODE_APPEND, FWindow, FClock, XCB_ATOM_INTEGER,
                            32, 0, nullptr);
        const auto notice = NextEvent(XCB_PROPERTY_NOTIFY, [this](const xcb_generic_event_t& e) {
            return reinterpret_cast<const xcb_property_notify_event_t&>(e).atom == FClock;
        });
        if (!notice)
            return std::nullopt;
        return reinterpret_cast<const xcb_property_notify_event_t*>(notice.get())->time;
    }

    struct Answer {
        bool Refused = true;
        bool Incremental = false;
        QByteArray Data;
    };

    // Asks the clipboard's owner for a target and reads the answer to its end; nothing when
    // the owner did not finish answering.
    std::optional<Answer> Paste(xcb_atom_t target, xcb_timestamp_t time) {
        Ask(target, time);
        return Receive();
    }

    // Asks for a target; returns once the server has passed the request on to the owner.
    void Ask(xcb_atom_t target, xcb_timestamp_t time) {
        xcb_convert_selection(FConnection, FWindow, FClipboard, target, FProperty, time);
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    // The answer to what was asked, read to its end.
    std::optional<Answer> Receive() {
        const auto notify =
            NextEvent(XCB_SELECTION_NOTIFY, [](const xcb_generic_event_t&) { return true; });
        if (!notify)
            return std::nullopt;
        Answer answer;
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property ==
            XCB_ATOM_NONE)
            return answer;
        answer.Refused = false;
        xcb_atom_t type = XCB_ATOM_NONE;
        answer.Data = TakeProperty(type);
        if (type != FIncr)
            return answer;
        // Taking the INCR property asked for the first piece; each piece taken asks for the
        // next, and an empty one ends the transfer.
        answer.Incremental = true;
        answer.Data.clear();
        for (;;) {
            const auto piece = NextEvent(XCB_PROPERTY_NOTIFY, [this](const xcb_generic_event_t& e) {
                const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return notice.atom == FProperty && notice.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return std::nullopt;
            const QByteArray bytes = TakeProperty(type);
            if (bytes.isEmpty())
                return answer;
            answer.Data += bytes;
        }
    }

private:
    // Reads the property whole and deletes it.
    QByteArray TakeProperty(xcb_atom_t& type) {
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(FConnection,
                                   xcb_get_property(FConnection, 1, FWindow, FProperty,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                                   nullptr));
        if (!reply)
            return {};
        type = reply->type;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // The next event of the kind that passes the test; others are dropped. Nothing when
    // none came within a generous while.
    template <class Test> XcbReply<xcb_generic_event_t> NextEvent(uint8_t kind, const Test& test) {
        xcb_flush(FConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(FConnection)}) {
                if ((event->response_type & 0x7F) == kind && test(*event))
                    return event;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(FConnection))
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
        }
    }

    xcb_connection_t* FConnection;
    xcb_window_t FWindow = XCB_WINDOW_NONE;
    xcb_atom_t FClipboard, FProperty, FClock, FIncr;
};

// The image of the size on the clipboard, held by the keeper once the program has gone.
void HandToKeeper(int w, int h) {
    ChildProcess client(CLIPBOARD_CLIENT, QStringList{},
                        QStringList{QString::number(w), QString::number(h),
                                    QString::fromStdString(BinDir()) + "/TolvaClipboardKeeper"});
    ASSERT_EQ(client.WaitExit(30000), 0) << client.ErrorOutput();
    ASSERT_TRUE(WaitFor([] { return ClipboardOwner() != 0; }));
}

QImage Decoded(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The keeper started the way the program starts it on X11 while the image is still to be
// written: the test holds the memory file and the pipe that says when it is complete.
class KeeperBeforeItsPixels {
public:
    explicit KeeperBeforeItsPixels(xcb_timestamp_t claim) {
        const int file = memfd_create("test-clipboard", MFD_CLOEXEC);
        int ready[2], filled[2];
        if (file < 0 || pipe2(ready, O_CLOEXEC) != 0 || pipe2(filled, O_CLOEXEC) != 0)
            return;
        FFile = file;
        FReady = ready[0];
        FFilled = filled[1];
        // Above the target numbers, so that placing one cannot overwrite another.
        const int handed[] = {fcntl(file, F_DUPFD_CLOEXEC, 10),
                              fcntl(ready[1], F_DUPFD_CLOEXEC, 10),
                              fcntl(filled[0], F_DUPFD_CLOEXEC, 10)};
        close(ready[1]);
        close(filled[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_adddup2(&actions, handed[fd], fd + 3);
        const std::string keeper = BinDir() + "/TolvaClipboardKeeper";
        const std::string time = std::to_string(claim);
        const char* argv[] = {keeper.c_str(), "3", "4", time.c_str(), "5", nullptr};
        pid_t first = -1;
        if (posix_spawn(&first, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                        environ) == 0)
            waitpid(first, nullptr, 0); // the keeper proper goes on detached
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : handed)
            close(fd);
    }
    ~KeeperBeforeItsPixels() {
        for (int fd : {FFile, FReady, FFilled})
            if (fd >= 0)
                close(fd);
    }
    KeeperBeforeItsPixels(const KeeperBeforeItsPixels&) = delete;
    KeeperBeforeItsPixels& operator=(const KeeperBeforeItsPixels&) = delete;

    // Whether the keeper says it holds the clipboard, waited for up to 20 seconds.
    bool Ready() {
        pollfd p{FReady, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, 20000) == 1 && read(FReady, &byte, 1) == 1 &&
               byte == ClipboardKeeperReady;
    }
    // Writes the image as the program lays it out, and says it is complete.
    void Fill(const QImage& image) {
        const TClipboardKeeperHeader header =
            ClipboardKeeperHeaderFor(uint32_t(image.width()), uint32_t(image.height()), false);
        QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
        for (int y = 0; y < image.height(); ++y)
            bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
        ASSERT_EQ(write(FFile, bytes.constData(), size_t(bytes.size())), bytes.size());
        const char complete = ClipboardKeeperFilled;
        ASSERT_EQ(write(FFilled, &complete, 1), 1);
        Abandon();
    }
    // The writer ends without saying the image is complete.
    void Abandon() {
        close(FFilled);
        FFilled = -1;
    }

private:
    int FFile = -1;
    int FReady = -1;
    int FFilled = -1;
};

class Keeper : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = new XvfbServer(320, 240); }
    static void TearDownTestSuite() {
        delete xvfb;
        xvfb = nullptr;
    }
    // The next test starts with nobody holding the clipboard.
    void TearDown() override { TakeClipboard(); }

    static XvfbServer* xvfb;
};
XvfbServer* Keeper::xvfb = nullptr;

TEST_F(Keeper, StartsAfterTheProgramStoppedWaiting_StillServesTheImage) {
    LateKeeper keeper;
    auto client = StartClient(keeper);
    ASSERT_TRUE(WaitFor([&] { return keeper.Started(); })) << client->ErrorOutput();
    // The program is gone before its keeper has even connected.
    kill(client->Pid(), SIGKILL);
    EXPECT_EQ(client->WaitExit(10000), std::nullopt);
    keeper.Go();

    ASSERT_TRUE(WaitFor([] { return ClipboardOwner() != 0; }));
    EXPECT_EQ(Pasted(), ClipboardPattern(W, H));
}

TEST_F(Keeper, CopyByAnotherClientBeforeTheClaim_StaysOnTheClipboard) {
    LateKeeper keeper;
    auto client = StartClient(keeper);
    ASSERT_TRUE(WaitFor([&] { return keeper.Started(); })) << client->ErrorOutput();
    // Another program copies while the keeper is on its way.
    TestWindows other;
    const xcb_window_t mine = other.Open(WindowAt("TolvaOther", 0, 0, 1, 1));
    xcb_set_selection_owner(other.Connection(), mine, other.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
    other.Sync();
    ASSERT_EQ(ClipboardOwner(), mine);
    keeper.Go();

    // The keeper's claim is refused: it exits, and the program with it.
    EXPECT_EQ(client->WaitExit(30000), 0) << client->ErrorOutput();
    EXPECT_EQ(ClipboardOwner(), mine);
}

// The program lets go as soon as the keeper holds the clipboard, while the pixels are still
// being written; a paste asked for meanwhile gets them whole once they are complete.
TEST_F(Keeper, ClaimsBeforeItsPixelsAreComplete_ServesThemOnceTheyAre) {
    Paster paster;
    const std::optional<xcb_timestamp_t> now = paster.ServerTime();
    ASSERT_TRUE(now);
    KeeperBeforeItsPixels keeper(*now);
    ASSERT_TRUE(keeper.Ready());
    ASSERT_NE(ClipboardOwner(), xcb_window_t(XCB_WINDOW_NONE));

    paster.Ask(paster.Atom("image/png"), XCB_CURRENT_TIME);
    keeper.Fill(ClipboardPattern(W, H));

    const auto answer = paster.Receive();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Refused);
    EXPECT_EQ(Decoded(answer->Data), ClipboardPattern(W, H));
    EXPECT_EQ(Pasted(), ClipboardPattern(W, H));
}

// Pixels that never become complete are never served: the keeper lets go of the clipboard.
TEST_F(Keeper, PixelsNeverComplete_ClipboardLeftWithoutOwner) {
    Paster paster;
    const std::optional<xcb_timestamp_t> now = paster.ServerTime();
    ASSERT_TRUE(now);
    KeeperBeforeItsPixels keeper(*now);
    ASSERT_TRUE(keeper.Ready());
    ASSERT_NE(ClipboardOwner(), xcb_window_t(XCB_WINDOW_NONE));

    keeper.Abandon();

    EXPECT_TRUE(WaitFor([] { return ClipboardOwner() == XCB_WINDOW_NONE; }));
}

// GTK and Qt stamp a paste with the time of the user's action, xclip with CurrentTime. The
// keeper serves any request from its claim on and refuses one from before it (ICCCM).
TEST_F(Keeper, PasteStampedWithARealTime_ServedFromTheClaimOnRefusedBefore) {
    HandToKeeper(W, H);
    Paster paster;
    const auto claim = paster.Paste(paster.Atom("TIMESTAMP"), XCB_CURRENT_TIME);
    ASSERT_TRUE(claim && !claim->Refused && claim->Data.size() == 4);
    const xcb_timestamp_t claimed = *reinterpret_cast<const uint32_t*>(claim->Data.constData());
    const std::optional<xcb_timestamp_t> now = paster.ServerTime();
    ASSERT_TRUE(now);
    ASSERT_GT(*now, claimed);

    const struct {
        const char* Name;
        xcb_timestamp_t Time;
        bool Served;
    } cases[] = {{"a user's action after the claim", *now, true},
                 {"the claim's own time", claimed, true},
                 {"a time before the claim", claimed - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto answer = paster.Paste(paster.Atom("image/png"), c.Time);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Refused, !c.Served);
        if (c.Served) {
            EXPECT_EQ(Decoded(answer->Data), ClipboardPattern(W, H));
        }
    }
}

// A pasting client keeps one window and one property for all its pastes: the end of one
// INCR transfer must leave nothing behind that the next one picks up.
TEST_F(Keeper, TwoLargePastesInARow_BothComplete) {
    constexpr int BigW = 400, BigH = 300; // the bitmap goes out in INCR steps
    HandToKeeper(BigW, BigH);
    Paster paster;
    for (const char* paste : {"first", "second"}) {
        SCOPED_TRACE(paste);
        const auto answer = paster.Paste(paster.Atom("image/bmp"), XCB_CURRENT_TIME);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->Refused);
        EXPECT_TRUE(answer->Incremental);
        EXPECT_EQ(Decoded(answer->Data), ClipboardPattern(BigW, BigH));
    }
}

} // namespace
