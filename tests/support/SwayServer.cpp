#include "tests/support/SwayServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;
constexpr int StartTimeoutMs = 30000;
constexpr auto PictureTimeout = std::chrono::seconds(20);

// Sway refuses to run as root; as anyone else it runs as itself.
bool AsRoot() {
    return geteuid() == 0;
}

std::string NewFolder() {
    char pattern[] = "/tmp/tolva-sway-XXXXXX";
    if (!mkdtemp(pattern) || (AsRoot() && chown(pattern, Nobody, Nobody) != 0) ||
        chmod(pattern, 0700) != 0)
        throw std::runtime_error("cannot make sway's runtime folder");
    return pattern;
}

std::vector<std::string> SwayCommand(const std::string& config) {
    std::vector<std::string> command{"sway", "-c", config};
    if (AsRoot())
        command.insert(command.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return command;
}

std::string WriteConfig(const std::string& folder, int width, int height) {
    const std::string path = folder + "/config";
    std::ofstream config(path);
    // Headless outputs draw the cursor into the frame that screen readers get: it hides
    // once the pointer rests, so that the screen shows only what the test put there.
    config << "xwayland disable\n"
           << "output HEADLESS-1 resolution " << width << "x" << height << "\n"
           << "seat * hide_cursor 100\n"
           << "exec " << SWAY_VIRTUAL_POINTER << "\n";
    return path;
}

} // namespace

SwayServer::SwayServer(int width, int height) : FFolder(NewFolder()) {
    const std::string config = WriteConfig(FFolder, width, height);
    FSway = std::make_unique<ServiceProcess>(
        SwayCommand(config),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + FFolder, "HOME=" + FFolder,
                                 "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                 "WLR_RENDERER=pixman", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK"},
        FFolder + ".log");
    // The pointer helper that sway starts once it runs says where it listens.
    const std::optional<std::string> line = FSway->ReadLine(StartTimeoutMs);
    const std::size_t space = line ? line->find(' ') : std::string::npos;
    if (space == std::string::npos)
        throw std::runtime_error("sway did not start: " + FSway->Log());
    FWaylandDisplay = line->substr(0, space);
    FSwaySocket = line->substr(space + 1);
    setenv("WAYLAND_DISPLAY", FWaylandDisplay.c_str(), 1);
    setenv("SWAYSOCK", FSwaySocket.c_str(), 1);
    HoldKeyboard();
}

// A client binds its keyboard only once the seat announces one. Were the keyboard of each
// wtype the seat's only one, its keys would go out before a client that started earlier had
// bound it; so a wtype that types nothing holds a keyboard on the seat for sway's lifetime.
void SwayServer::HoldKeyboard() {
    FKeyboard = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"wtype", "-s", "2147483647"},
        std::vector<std::string>{"WAYLAND_DISPLAY=" + FWaylandDisplay}, FFolder + "-keyboard.log");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    std::string seats;
    while (std::chrono::steady_clock::now() < deadline) {
        seats.clear();
        if (RunProgram({"swaymsg", "-s", FSwaySocket, "-t", "get_seats"}, &seats) == 0 &&
            seats.find("\"capabilities\": 3") != std::string::npos)
            return;
    }
    throw std::runtime_error("no keyboard on sway's seat: " + seats + FKeyboard->Log());
}

SwayServer::~SwayServer() {
    FKeyboard.reset();
    FSway.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
    std::filesystem::remove(FFolder + ".log", ignored);
    std::filesystem::remove(FFolder + "-keyboard.log", ignored);
}

bool SwayServer::Command(const std::string& command) const {
    return RunProgram({"swaymsg", "-s", FSwaySocket, "--", command}) == 0;
}

QImage SwayServer::Screen() const {
    char pattern[] = "/tmp/tolva-grim-XXXXXX.png";
    const int fd = mkstemps(pattern, 4);
    if (fd < 0)
        return {};
    close(fd);
    QImage screen;
    if (RunProgram({"grim", "-o", "HEADLESS-1", "-t", "png", pattern}) == 0)
        screen = QImage(QString::fromLocal8Bit(pattern)).convertToFormat(QImage::Format_RGB32);
    unlink(pattern);
    return screen;
}

bool SwayServer::ShowPicture(const QImage& picture) {
    const std::string path = FFolder + "/picture-" + std::to_string(++FPictures) + ".png";
    if (!picture.save(QString::fromStdString(path), "PNG") || chmod(path.c_str(), 0644) != 0 ||
        !Command("output HEADLESS-1 bg " + path + " center"))
        return false;
    const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    const auto deadline = std::chrono::steady_clock::now() + PictureTimeout;
    while (std::chrono::steady_clock::now() < deadline)
        if (Screen() == expected)
            return true;
    return false;
}
