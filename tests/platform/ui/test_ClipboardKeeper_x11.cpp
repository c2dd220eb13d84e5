// The hand-over to the clipboard keeper on a real X server, with the keeper started late:
// it serves the image even once the program has stopped waiting for it, and it claims the
// clipboard with the program's own timestamp, so a copy made by another client in between
// stays on the clipboard.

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
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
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

} // namespace
