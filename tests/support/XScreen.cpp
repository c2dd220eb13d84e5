#include "tests/support/XScreen.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Connection {
    Connection() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("cannot connect to $DISPLAY");
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~Connection() { xcb_disconnect(connection); }
    xcb_connection_t* connection;
    xcb_screen_t* screen;
};

void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

DesktopPicture::DesktopPicture(const QImage& picture) {
    FConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(FConnection))
        throw std::runtime_error("cannot connect to $DISPLAY");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    FWindow = screen->root;
    // The picture becomes the root window's background: the desktop itself, with no
    // window on it that the program could snap to.
    const xcb_pixmap_t pixmap = xcb_generate_id(FConnection);
    xcb_create_pixmap(FConnection, screen->root_depth, pixmap, FWindow, picture.width(),
                      picture.height());
    const xcb_gcontext_t gc = xcb_generate_id(FConnection);
    xcb_create_gc(FConnection, gc, pixmap, 0, nullptr);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int rowsPerPut = std::max(1, (256 * 1024) / (rgb.width() * 4));
    for (int y = 0; y < rgb.height(); y += rowsPerPut) {
        const int rows = std::min(rowsPerPut, rgb.height() - y);
        xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, rgb.width(), rows, 0, y,
                      0, 24, rgb.width() * rows * 4, rgb.constScanLine(y));
    }
    const std::uint32_t background[] = {pixmap};
    xcb_change_window_attributes(FConnection, FWindow, XCB_CW_BACK_PIXMAP, background);
    xcb_clear_area(FConnection, 0, FWindow, 0, 0, 0, 0);
    xcb_free_gc(FConnection, gc);
    xcb_free_pixmap(FConnection, pixmap);
    Sync(FConnection);
}

DesktopPicture::~DesktopPicture() {
    const std::uint32_t black[] = {0};
    xcb_change_window_attributes(FConnection, FWindow, XCB_CW_BACK_PIXEL, black);
    xcb_clear_area(FConnection, 0, FWindow, 0, 0, 0, 0);
    Sync(FConnection);
    xcb_disconnect(FConnection);
}

QImage GrabScreen() {
    Connection x;
    const int w = x.screen->width_in_pixels, h = x.screen->height_in_pixels;
    QImage image(w, h, QImage::Format_RGB32);
    const int rowsPerGet = std::max(1, (1 << 20) / (w * 4));
    for (int y = 0; y < h; y += rowsPerGet) {
        const int rows = std::min(rowsPerGet, h - y);
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(x.connection,
                                xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              x.screen->root, 0, y, w, rows, ~0u),
                                nullptr);
        if (!reply)
            throw std::runtime_error("cannot read the screen");
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int r = 0; r < rows; ++r)
            std::memcpy(image.scanLine(y + r), data + size_t(r) * w * 4, size_t(w) * 4);
        std::free(reply);
    }
    return image;
}

xcb_window_t ClipboardOwner() {
    Connection x;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x.connection, xcb_intern_atom(x.connection, 0, 9, "CLIPBOARD"), nullptr);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        x.connection, xcb_get_selection_owner(x.connection, atom->atom), nullptr);
    const xcb_window_t result = owner ? owner->owner : 0;
    std::free(owner);
    std::free(atom);
    return result;
}

void Xdo(const QString& arguments) {
    const std::string command = "xdotool " + arguments.toStdString();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

QByteArray CommandOutput(const std::string& command) {
    QByteArray output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, qsizetype(n));
    pclose(pipe);
    return output;
}

ChildProcess::ChildProcess(const std::string& path, const QStringList& environment) {
    char pattern[] = "/tmp/tolva-stderr-XXXXXX";
    const int errorFd = mkstemp(pattern);
    FErrorFile = pattern;
    FPid = fork();
    if (FPid == 0) {
        dup2(errorFd, STDERR_FILENO);
        for (const QString& entry : environment) {
            const qsizetype eq = entry.indexOf('=');
            if (eq < 0)
                unsetenv(entry.toLocal8Bit().constData());
            else
                setenv(entry.left(eq).toLocal8Bit().constData(),
                       entry.mid(eq + 1).toLocal8Bit().constData(), 1);
        }
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errorFd);
}

ChildProcess::~ChildProcess() {
    if (!FReaped && FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    unlink(FErrorFile.c_str());
}

bool ChildProcess::Running() {
    if (FReaped)
        return false;
    if (waitpid(FPid, &FStatus, WNOHANG) == FPid)
        FReaped = true;
    return !FReaped;
}

std::optional<int> ChildProcess::WaitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!FReaped || !WIFEXITED(FStatus))
        return std::nullopt;
    return WEXITSTATUS(FStatus);
}

std::string ChildProcess::ErrorOutput() const {
    std::ifstream in(FErrorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
