// The keeper on a headless sway, started as the program starts it on its way out: both
// formats paste exactly, again and again, for a small capture and a 4K one; the launcher
// returns only once the selection is the keeper's; the keeper ends when another client
// copies something. Where no compositor offers the data-control protocol, the keeper says
// so and never serves.

#include "platform/ui/Clipboard.h"
#include "platform/wayland/WaylandClipboardHandOver.h"
#include "tests/platform/ui/ClipboardPattern.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SwayServer.h"
#include "tests/support/TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-server.h>

namespace {

// Bounds for waits on things that happen within moments; only a fault exhausts them.
constexpr int ExitTimeoutMs = 20000;

QString KeeperPath() {
    return QString::fromStdString(BinDir() + "/TolvaClipboardKeeper");
}

// Keepers whose parent is this process: it adopts them as a subreaper, once the keeper's
// first process has exited. Ended keepers count until reaped.
std::vector<pid_t> KeeperChildren() {
    std::vector<pid_t> keepers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // The kernel keeps the first 15 bytes of the name.
        if (parent == getpid() && stat.substr(open + 1, close - open - 1) == "TolvaClipboardK")
            keepers.push_back(pid_t(std::stoi(name)));
    }
    return keepers;
}

// The exit code of a child once it has ended within the wait, reaped; -1 for a signal.
std::optional<int> WaitExit(pid_t pid, int timeoutMs) {
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return std::nullopt;
    pollfd ended{fd, POLLIN, 0};
    const bool exited = poll(&ended, 1, timeoutMs) == 1;
    close(fd);
    int status = 0;
    if (!exited || waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QList<QByteArray> PasteTypes() {
    return CommandOutput("wl-paste --list-types").split('\n');
}

// The paste of one type, read as the file format it names.
QImage Pasted(const char* type, const char* format) {
    const QByteArray file =
        CommandOutput(std::string("wl-paste --no-newline --type ") + type + " 2>/dev/null");
    return QImage::fromData(file, format).convertToFormat(QImage::Format_RGB32);
}

// A compositor that offers a seat but no data-control manager, as GNOME's and KDE's do.
class SeatOnlyCompositor {
public:
    explicit SeatOnlyCompositor(std::string socketPath)
        : FPath(std::move(socketPath)), FDisplay(wl_display_create()),
          FStop(eventfd(0, EFD_CLOEXEC)) {
        wl_global_create(FDisplay, &wl_seat_interface, 1, nullptr, BindSeat);
        FStopSource = wl_event_loop_add_fd(wl_display_get_event_loop(FDisplay), FStop,
                                           WL_EVENT_READABLE, Stop, FDisplay);
        const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        FPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening, 8) != 0 || wl_display_add_socket_fd(FDisplay, listening) != 0)
            throw std::runtime_error("cannot listen at " + FPath);
        FThread = std::thread([this] { wl_display_run(FDisplay); });
    }
    ~SeatOnlyCompositor() {
        const uint64_t one = 1;
        (void)!write(FStop, &one, sizeof one);
        FThread.join();
        wl_event_source_remove(FStopSource);
        wl_display_destroy(FDisplay);
        close(FStop);
        unlink(FPath.c_str());
    }
    SeatOnlyCompositor(const SeatOnlyCompositor&) = delete;
    SeatOnlyCompositor& operator=(const SeatOnlyCompositor&) = delete;

private:
    static void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
        static const struct wl_seat_interface seat { NoDevice, NoDevice, NoDevice, Release };
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &seat, nullptr, nullptr);
    }
    static void NoDevice(wl_client*, wl_resource*, uint32_t) {}
    static void Release(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static int Stop(int, uint32_t, void* display) {
        wl_display_terminate(static_cast<wl_display*>(display));
        return 0;
    }

    std::string FPath;
    wl_display* FDisplay;
    int FStop;
    wl_event_source* FStopSource = nullptr;
    std::thread FThread;
};

// Sets WAYLAND_DISPLAY for a scope.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::string& display) : FOld(std::getenv("WAYLAND_DISPLAY")) {
        setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    }
    ~ScopedDisplay() { setenv("WAYLAND_DISPLAY", FOld.c_str(), 1); }

private:
    std::string FOld;
};

// Stands in for the keeper: notes how it was started, what it found at descriptor 3, and
// then does what the case says with the ready pipe at 4 and its exit code.
class StandInKeeper {
public:
    explicit StandInKeeper(const QString& behaviour) {
        FScript = FDir.filePath("keeper");
        QFile script(FScript);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"$*\" > '%1/arguments'\n"
                                    "head -c 8 /proc/self/fd/3 > '%1/magic'\n"
                                    "%2\n")
                         .arg(FDir.path(), behaviour)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path() const { return FScript; }
    QByteArray Noted(const char* name) const {
        QFile file(FDir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

private:
    QTemporaryDir FDir;
    QString FScript;
};

// The launcher reports Serving on the ready byte alone, which comes from the keeper proper
// only after the first process has gone; else what the first process's exit code says.
TEST(WaylandKeeperLauncherTest, ServingOnlyOnTheReadyByte) {
    // The keeper proper, once its parent has exited and left it to this process.
    const QString readyOnceDetached =
        QStringLiteral("sh -c 'while [ \"$(cut -d\" \" -f4 /proc/$$/stat)\" = \"$0\" ]; do "
                       "sleep 0.01; done; printf R >&4' $$ &\nexit 0");
    const struct {
        const char* Name;
        QString Behaviour;
        TWaylandKeeper Expected;
    } cases[] = {
        {"ready once detached", readyOnceDetached, TWaylandKeeper::Serving},
        {"exits without a word", QStringLiteral("exit 0"), TWaylandKeeper::Failed},
        {"no data-control", QStringLiteral("exit 3"), TWaylandKeeper::NoDataControl},
        {"fails", QStringLiteral("exit 1"), TWaylandKeeper::Failed},
    };
    Clipboard()->Assign(ClipboardPattern(30, 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const StandInKeeper keeper(c.Behaviour);
        Clipboard()->KeeperPath = keeper.Path();

        EXPECT_EQ(HandToWaylandKeeper(*Clipboard()), c.Expected);
        EXPECT_EQ(keeper.Noted("arguments"), "--wayland 3 4");
        EXPECT_EQ(keeper.Noted("magic"), "TOLVACB2");
    }
    for (pid_t left : KeeperChildren())
        WaitExit(left, ExitTimeoutMs);
}

class WaylandKeeperTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Sway = std::make_unique<SwayServer>(320, 200); }
    static void TearDownTestSuite() { Sway.reset(); }

    void SetUp() override { Clipboard()->KeeperPath = KeeperPath(); }
    // A keeper that a failed test left running is ended, by its own id.
    void TearDown() override {
        for (pid_t keeper : KeeperChildren()) {
            kill(keeper, SIGTERM);
            WaitExit(keeper, ExitTimeoutMs);
        }
    }

    static std::unique_ptr<SwayServer> Sway;
};

std::unique_ptr<SwayServer> WaylandKeeperTest::Sway;

TEST_F(WaylandKeeperTest, BothFormatsPasteExactlyUntilAnotherClientCopies) {
    const QSize sizes[] = {{300, 200}, {3840, 2160}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        const QImage image = ClipboardPattern(size.width(), size.height());
        Clipboard()->Assign(image);

        ASSERT_EQ(HandToWaylandKeeper(*Clipboard()), TWaylandKeeper::Serving);
        // The selection is the keeper's by the time the launcher returns.
        const QList<QByteArray> types = PasteTypes();
        EXPECT_TRUE(types.contains("image/png")) << types.join(' ').toStdString();
        EXPECT_TRUE(types.contains("image/bmp")) << types.join(' ').toStdString();
        const std::vector<pid_t> keepers = KeeperChildren();
        ASSERT_EQ(keepers.size(), 1u);

        // A reader that leaves early ends its own paste only; the pastes after it are served
        // from the files the first one made.
        EXPECT_EQ(CommandOutput("wl-paste --type image/bmp | head -c 2"), "BM");
        for (int round = 1; round <= 2; ++round) {
            EXPECT_TRUE(Pasted("image/png", "PNG") == image) << "round " << round;
            EXPECT_TRUE(Pasted("image/bmp", "BMP") == image) << "round " << round;
        }

        // wl-copy stays behind to serve; it must not hold the output that is read here.
        ASSERT_EQ(CommandOutput("wl-copy text </dev/null >/dev/null 2>&1; wl-paste --no-newline"),
                  "text");
        EXPECT_EQ(WaitExit(keepers.front(), ExitTimeoutMs), 0);
    }
}

TEST_F(WaylandKeeperTest, KeeperEndsWithItsCompositor) {
    // A sway of this test's own, which exports its socket for the test's duration.
    const ScopedDisplay restore(Sway->WaylandDisplay());
    auto own = std::make_unique<SwayServer>(320, 200);
    Clipboard()->Assign(ClipboardPattern(30, 20));
    ASSERT_EQ(HandToWaylandKeeper(*Clipboard()), TWaylandKeeper::Serving);
    const std::vector<pid_t> keepers = KeeperChildren();
    ASSERT_EQ(keepers.size(), 1u);

    own.reset();

    EXPECT_EQ(WaitExit(keepers.front(), ExitTimeoutMs), 0);
}

TEST_F(WaylandKeeperTest, WithoutDataControl_KeeperSaysSoAndNeverServes) {
    const std::string folder = Sway->Folder() + "-keeper";
    std::filesystem::create_directory(folder);
    const SeatOnlyCompositor compositor(folder + "/seat-only");
    const struct {
        const char* Name;
        std::string Display;
        TWaylandKeeper Expected;
    } cases[] = {
        {"a compositor without data-control", folder + "/seat-only", TWaylandKeeper::NoDataControl},
        {"no compositor at all", folder + "/absent", TWaylandKeeper::Failed},
    };
    Clipboard()->Assign(ClipboardPattern(30, 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ScopedDisplay display(c.Display);

        EXPECT_EQ(HandToWaylandKeeper(*Clipboard()), c.Expected);
        EXPECT_TRUE(KeeperChildren().empty());
    }
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Keepers leave their first process and would go to init; here they come to the test,
    // which can then see them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The clipboard object needs an application; which platform does not matter to it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
