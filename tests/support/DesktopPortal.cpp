#include "tests/support/DesktopPortal.h"

#include "tests/support/SwayServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 30000;

std::string NewFolder() {
    char pattern[] = "/tmp/tolva-portal-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make the portal's folder");
    const std::string folder = pattern;
    std::filesystem::create_directories(folder + "/portals");
    std::filesystem::create_directories(folder + "/run");
    chmod((folder + "/run").c_str(), 0700);
    return folder;
}

// The packaged description of the wlroots backend names the desktops it serves; this one
// names sway for certain, and a second one offers the stand-in's Access.
void WritePortalFiles(const std::string& folder) {
    std::ofstream(folder + "/portals/wlr.portal")
        << "[portal]\n"
        << "DBusName=org.freedesktop.impl.portal.desktop.wlr\n"
        << "Interfaces=org.freedesktop.impl.portal.Screenshot;"
           "org.freedesktop.impl.portal.ScreenCast;\n"
        << "UseIn=sway;\n";
    std::ofstream(folder + "/portals/tolvagrant.portal")
        << "[portal]\n"
        << "DBusName=org.freedesktop.impl.portal.desktop.tolvagrant\n"
        << "Interfaces=org.freedesktop.impl.portal.Access;\n"
        << "UseIn=sway;\n";
}

// A session bus whose services are only the portal and its permission store: the bus
// starts those on the first request. The document portal is left out: it mounts a FUSE
// file system in the runtime folder that a stopped test-bed could leave behind.
std::string WriteBusConfig(const std::string& folder) {
    std::filesystem::create_directories(folder + "/services");
    std::ofstream(folder + "/services/org.freedesktop.portal.Desktop.service")
        << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\n"
        << "Exec=/usr/libexec/xdg-desktop-portal\n";
    std::ofstream(folder + "/services/org.freedesktop.impl.portal.PermissionStore.service")
        << "[D-BUS Service]\nName=org.freedesktop.impl.portal.PermissionStore\n"
        << "Exec=/usr/libexec/xdg-permission-store\n";
    const std::string path = folder + "/bus.conf";
    std::ofstream(path) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                        << " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        << "<busconfig>\n"
                        << "  <type>session</type>\n"
                        << "  <listen>unix:dir=" << folder << "</listen>\n"
                        << "  <auth>EXTERNAL</auth>\n"
                        << "  <servicedir>" << folder << "/services</servicedir>\n"
                        << "  <policy context=\"default\">\n"
                        << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                        << "    <allow eavesdrop=\"true\"/>\n"
                        << "    <allow own=\"*\"/>\n"
                        << "  </policy>\n"
                        << "</busconfig>\n";
    return path;
}

bool Accepts(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

// PipeWire says nothing when it is ready: its socket accepting a connection does.
bool WaitForSocket(const std::string& socketPath) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
        if (Accepts(socketPath))
            return true;
    return false;
}

const std::string WlrBackend = "org.freedesktop.impl.portal.desktop.wlr";

// One call over the bus with dbus-send; whether it was answered, and the answer.
bool BusCall(const std::string& destination, const std::string& path, const std::string& method,
             const std::vector<std::string>& arguments, std::string* answer = nullptr) {
    std::vector<std::string> command{
        "dbus-send", "--session", "--print-reply", "--reply-timeout=250", "--dest=" + destination,
        path,        method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command, answer) == 0;
}

// The wlroots backend misses a message that comes in while it still starts up, and
// answers it only when the next one wakes it: were that the portal's first question, the
// portal would stall for the bus's 25 s timeout. So the backend is started here, before the
// portal, and asked until it answers; each question wakes it, and once one is answered it
// reads its messages as they come.
bool WaitForWlrBackend() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    std::string owner;
    while (std::chrono::steady_clock::now() < deadline) {
        // Its unique name, so that asking it never starts a second one.
        if (owner.empty() &&
            BusCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetNameOwner", {"string:" + WlrBackend}, &owner)) {
            const std::size_t open = owner.find('"'), close = owner.rfind('"');
            owner = open < close ? owner.substr(open + 1, close - open - 1) : std::string();
        }
        if (!owner.empty() &&
            BusCall(owner, "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Peer.Ping", {}))
            return true;
    }
    return false;
}

} // namespace

DesktopPortal::DesktopPortal(const SwayServer& sway) : FFolder(NewFolder()) {
    // The services that the bus starts are orphaned at once; as their subreaper this
    // process can reap them, and so knows when they are gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    WritePortalFiles(FFolder);
    const std::string run = FFolder + "/run";
    // What the bus hands to the services it starts: the portal and its backend.
    const std::vector<std::string> session{
        "WAYLAND_DISPLAY=" + sway.WaylandDisplay(), "XDG_CURRENT_DESKTOP=sway",
        "XDG_DESKTOP_PORTAL_DIR=" + FFolder + "/portals", "XDG_RUNTIME_DIR=" + run, "DISPLAY"};
    FBus = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + WriteBusConfig(FFolder),
                                 "--nofork", "--print-address=1"},
        session, FFolder + "/bus.log");
    const std::optional<std::string> address = FBus->ReadLine(StartTimeoutMs);
    if (!address)
        throw std::runtime_error("the session bus did not start: " + FBus->Log());
    FBusAddress = *address;
    setenv("DBUS_SESSION_BUS_ADDRESS", FBusAddress.c_str(), 1);

    FPipeWire = std::make_unique<ServiceProcess>(std::vector<std::string>{"pipewire"}, session,
                                                 FFolder + "/pipewire.log", FBus->Pid());
    if (!WaitForSocket(run + "/pipewire-0"))
        throw std::runtime_error("PipeWire did not start: " + FPipeWire->Log());

    FWlr = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"/usr/libexec/xdg-desktop-portal-wlr"}, session,
        FFolder + "/wlr.log", FBus->Pid());
    if (!WaitForWlrBackend())
        throw std::runtime_error("the portal's wlroots backend did not start: " + FWlr->Log());

    FGrant = std::make_unique<ServiceProcess>(std::vector<std::string>{PORTAL_ACCESS_GRANT},
                                              session, FFolder + "/grant.log", FBus->Pid());
    if (FGrant->ReadLine(StartTimeoutMs) != "ready")
        throw std::runtime_error("the access stand-in did not start: " + FGrant->Log());
}

DesktopPortal::~DesktopPortal() {
    FGrant.reset();
    FWlr.reset();
    FPipeWire.reset();
    // The bus leads the group of what it started: the portal and its backend end with it.
    const pid_t group = FBus->Pid();
    FBus.reset();
    while (waitpid(-group, nullptr, 0) > 0) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}

std::string DesktopPortal::Log() const {
    return FBus->Log() + FPipeWire->Log() + FWlr->Log() + FGrant->Log();
}
