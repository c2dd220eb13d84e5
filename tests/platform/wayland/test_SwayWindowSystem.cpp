// The window list on sway through the window functions, against a stand-in for sway's IPC
// socket that answers every request with one tree and counts the requests.

#include "platform/wayland/SwayWindowSystem.h"
#include "platform/winapi/Windows.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the window functions against a small server on a local socket, to check both the facts
// listed and how often the tree is asked for. FakeSway sends the bytes that Framed wrapped,
// ListWindows installs a sway window system for that socket path, and Collect gathers what the
// enumeration reports. The server runs on a thread of its own, so it can answer while the test
// thread waits inside the enumeration.
constexpr std::uint32_t GetTree = 4;

// One output at (1000, 0), scale 2; a tiled view under a floating one.
const QByteArray Tree = R"({"id": 1, "type": "root", "nodes": [
  {"id": 3, "type": "output", "name": "HEADLESS-1", "scale": 2.0,
   "rect": {"x": 1000, "y": 0, "width": 400, "height": 300},
   "nodes": [{"id": 4, "type": "workspace", "fullscreen_mode": 1,
     "nodes": [{"id": 5, "type": "con", "pid": 77, "visible": true, "app_id": "foot",
       "fullscreen_mode": 0,
       "rect": {"x": 1000, "y": 25, "width": 400, "height": 275},
       "window_rect": {"x": 2, "y": 0, "width": 396, "height": 273}}],
     "floating_nodes": [{"id": 6, "type": "floating_con", "pid": 78, "visible": true,
       "app_id": "imv", "fullscreen_mode": 0,
       "rect": {"x": 1100, "y": 50, "width": 104, "height": 77},
       "window_rect": {"x": 2, "y": 0, "width": 100, "height": 75}}]}]}]})";

// Six bytes of magic, then the payload's length and the type as four bytes each in the machine's
// own byte order, which makes the 14-byte header that Serve also expects of a request. The length
// leaves the header out.
QByteArray Framed(const char* magic, std::uint32_t type, const QByteArray& payload) {
    const std::uint32_t length = std::uint32_t(payload.size());
    QByteArray message(magic, 6);
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    return message + payload;
}

// Listens at a socket of its own until destroyed; answers each request with `reply`.
class FakeSway {
public:
    explicit FakeSway(QByteArray reply) : FReply(std::move(reply)) {
        FPath = FFolder.filePath("sway-ipc.sock").toStdString();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
        FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(FListener, 8) != 0)
            throw std::runtime_error("cannot listen");
        // Started last, once the socket listens and the members it uses are set. A client may
        // connect before the thread reaches accept, since the backlog holds it.
        FThread = std::thread([this] { Serve(); });
    }
    ~FakeSway() {
        // Shutting the listener down makes the blocked accept fail, which ends Serve. Closing
        // waits until after the join, so the thread never uses a descriptor that is already
        // closed.
        shutdown(FListener, SHUT_RDWR);
        FThread.join();
        close(FListener);
    }

    const std::string& Path() const { return FPath; }
    int Requests() const { return FRequests; }

private:
    void Serve() {
        for (;;) {
            const int client = accept(FListener, nullptr, nullptr);
            if (client < 0)
                return;
            char header[14];
            if (recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
                // Counted before the answer goes out, so a client that has its reply, or sees the
                // connection close, finds the request already in the count.
                ++FRequests;
                // MSG_NOSIGNAL keeps a client that hung up early from ending the test program with
                // SIGPIPE. An empty reply sends nothing, and the client just sees the close.
                send(client, FReply.constData(), std::size_t(FReply.size()), MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    QTemporaryDir FFolder;
    std::string FPath;
    QByteArray FReply;
    int FListener = -1;
    std::atomic<int> FRequests = 0;
    std::thread FThread;
};

struct Listed {
    HWND Window;
    std::wstring ClassName;
    LONG Style;
    TRect Rect;
};

BOOL Collect(HWND window, LPARAM into) {
    wchar_t className[256];
    GetClassNameW(window, className, 256);
    TRect rect;
    GetWindowRect(window, &rect);
    reinterpret_cast<std::vector<Listed>*>(into)->push_back(
        {window, className, GetWindowLongW(window, GWL_STYLE), rect});
    // Goes down into children as well, so a window reported as a child would add an entry and
    // break the expected count.
    EnumChildWindows(window, Collect, into);
    return TRUE;
}

// The entries are copies of the facts, so they stay valid after the window system is taken away
// again.
std::vector<Listed> ListWindows(const std::string& socketPath) {
    const std::unique_ptr<WindowSystem> previous =
        SetWindowSystem(CreateSwayWindowSystem(socketPath));
    std::vector<Listed> listed;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&listed));
    SetWindowSystem(nullptr);
    return listed;
}

TEST(SwayWindowSystem, OneEnumeration_AsksSwayOnce_TopFirstWithFactsInPhysicalPixels) {
    FakeSway sway(Framed("i3-ipc", GetTree, Tree));

    const std::vector<Listed> listed = ListWindows(sway.Path());

    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Window, 6u);
    EXPECT_EQ(listed[0].ClassName, L"imv");
    EXPECT_EQ(listed[0].Style, WS_VISIBLE);
    // The content starts at 1100 + 2 = 1102, which is 102 from the output's corner and 204 at
    // scale 2; the right edge is (102 + 100) * 2 = 404.
    EXPECT_EQ(listed[0].Rect, (TRect{204, 100, 404, 250}));
    EXPECT_EQ(listed[1].Window, 5u);
    EXPECT_EQ(listed[1].ClassName, L"foot");
    EXPECT_EQ(listed[1].Rect, (TRect{4, 50, 796, 596}));
    // Class names, styles, rectangles and the search for children must all come from the one tree.
    EXPECT_EQ(sway.Requests(), 1);
}

// Each case spoils one thing in an otherwise good reply. The one cut short still announces the
// full length in its header. A count of 1 shows that a bad answer is not asked for again.
TEST(SwayWindowSystem, NoAnswerToTheRequest_NoWindows) {
    const struct {
        const char* Name;
        QByteArray Reply;
    } cases[] = {
        {"another magic", Framed("i3-ipx", GetTree, Tree)},
        {"a reply to another request", Framed("i3-ipc", 7, Tree)},
        {"cut short", Framed("i3-ipc", GetTree, Tree).chopped(10)},
        {"no reply", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeSway sway(c.Reply);
        EXPECT_TRUE(ListWindows(sway.Path()).empty());
        EXPECT_EQ(sway.Requests(), 1);
    }
}

// The folder exists but holds no socket, so connecting fails and the list must come back empty.
TEST(SwayWindowSystem, NobodyAtTheSocket_NoWindows) {
    const QTemporaryDir folder;
    EXPECT_TRUE(ListWindows(folder.filePath("absent.sock").toStdString()).empty());
}

} // namespace
