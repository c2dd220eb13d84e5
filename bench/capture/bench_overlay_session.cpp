// A capture session as its user meets it, timed from outside: the program started on a
// virtual X display over a desktop of known pixels, until its first veiled frame is on
// the screen; a region dragged out at 100 pointer moves a second, with the CPU time the
// process spends on each move; its peak resident memory; and Esc until the process has
// gone. Flameshot's `flameshot gui` goes through the same session on the same display
// and desktop, and the summary at the end gives the ratios. Apart from that, finishing: a
// double click on a region until the process has gone, with no clipboard manager, with the
// one of the Xfce desktop and with one that never answers; and at 4K over a photo, a double
// click on the whole screen beside Esc in the same session.

#include "bench/capture/Figures.h"
#include "bench/capture/SessionProcesses.h"
#include "bench/platform/ui/BenchImages.h"
#include "tests/capture/KnownDesktop.h"
#include "tests/platform/ui/ClipboardManagerStandIn.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

enum Program { Ours = 0, Flameshot = 1 };

const char* ProgramName(int program) {
    return program == Ours ? "TolvaScreenShot" : "flameshot";
}

// Each program's first frame is the desktop under its veil: ours blends black in at
// 160/255 of the desktop, Flameshot lays black at 190/255 over it.
double VeilFactor(int program) {
    return program == Ours ? 160.0 / 255.0 : 65.0 / 255.0;
}

constexpr int MovesPerSecond = 100;
constexpr int DragMoves = 200;
constexpr auto Settle = std::chrono::milliseconds(500);
constexpr auto FrameTimeout = std::chrono::seconds(20);
constexpr auto ExitTimeout = std::chrono::seconds(20);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string SizeName(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// ---- The display ----------------------------------------------------------------------

// What the display shows under the programs: the known desktop, or a photo, which the PNG
// encoder finds hardest.
enum class Scene { Known, Photo };

// One virtual display of the size in use, with a desktop on it and a connection of our own
// that reads pixels and sends input through XTEST.
class Display {
public:
    Display(int width, int height, Scene scene)
        : FXvfb(width, height), FDesktop(scene == Scene::Photo ? PhotoLikeImage(width, height)
                                                               : KnownDesktop(width, height)),
          FPicture(std::make_unique<DesktopPicture>(FDesktop)), FScene(scene), FWidth(width),
          FHeight(height) {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            throw std::runtime_error("cannot connect to the virtual display");
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FEscape = KeycodeOf(0xff1b);
        FServerPid = ChildNamed("Xvfb");
    }
    ~Display() { xcb_disconnect(FConnection); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    Scene Shows() const { return FScene; }
    pid_t ServerPid() const { return FServerPid; }

    // Where the first frame is looked for: a corner far from the pointer and from what
    // either program draws over its veil.
    QRgb ProbeDesktop() const { return FDesktop.pixel(ProbeX(), ProbeY()) | 0xFF000000u; }
    int ProbeX() const { return FWidth - 10; }
    int ProbeY() const { return 10; }

    QRgb Pixel(int x, int y) { return RootPixel(FConnection, FRoot, x, y); }

    void Move(int x, int y) {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, x, y, 0);
        xcb_flush(FConnection);
    }
    void Button(bool down) {
        xcb_test_fake_input(FConnection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(FConnection);
    }
    void Click() {
        Button(true);
        Button(false);
    }
    void Escape() {
        xcb_test_fake_input(FConnection, XCB_KEY_PRESS, FEscape, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_test_fake_input(FConnection, XCB_KEY_RELEASE, FEscape, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_flush(FConnection);
    }
    // Waits until the server has handled everything sent so far.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

private:
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(FConnection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, count), nullptr);
        xcb_keycode_t found = 9;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode; ++i)
                if (syms[i] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
                    break;
                }
            std::free(map);
        }
        return found;
    }

    XvfbServer FXvfb;
    QImage FDesktop;
    std::unique_ptr<DesktopPicture> FPicture;
    Scene FScene;
    int FWidth, FHeight;
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    xcb_keycode_t FEscape = 9;
    pid_t FServerPid = -1;
};

std::unique_ptr<Display> display;

Display& DisplayOf(int width, int height, Scene scene = Scene::Known) {
    if (!display || display->Width() != width || display->Height() != height ||
        display->Shows() != scene) {
        display.reset();
        display = std::make_unique<Display>(width, height, scene);
    }
    return *display;
}

// ---- What both programs share -----------------------------------------------------------

// A session bus for Flameshot, started once, and one fresh configuration folder for both
// programs, so that neither reads what a user has set.
class Environment {
public:
    Environment() {
        char folder[] = "/tmp/tolva-bench-XXXXXX";
        if (mkdtemp(folder))
            FConfig = folder;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        FBus = fork();
        if (FBus == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   ("--print-address=" + fd).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            FAddress += c;
        close(fds[0]);
    }
    ~Environment() {
        if (FBus > 0) {
            kill(FBus, SIGTERM);
            waitpid(FBus, nullptr, 0);
        }
        if (!FConfig.empty())
            std::system(("rm -rf '" + FConfig + "'").c_str());
    }

    // Called in the child before exec.
    void Apply() const {
        if (!FAddress.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
        if (!FConfig.empty())
            setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    }

private:
    pid_t FBus = -1;
    std::string FAddress;
    std::string FConfig;
};

const Environment& SharedEnvironment() {
    static Environment environment;
    return environment;
}

// ---- One program under test -------------------------------------------------------------

struct CpuTime {
    double statMs = 0;  // utime + stime, in clock ticks
    double schedMs = 0; // time on a CPU of the live threads, in nanoseconds
};

CpuTime CpuOf(pid_t pid) {
    CpuTime t;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        std::vector<std::string> fields;
        while (rest >> field)
            fields.push_back(field);
        if (fields.size() > 12)
            t.statMs = (std::stod(fields[11]) + std::stod(fields[12])) * 1e3 /
                       double(sysconf(_SC_CLK_TCK));
    }
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream sched(base + "/task/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (sched >> ns)
                t.schedMs += ns / 1e6;
        }
        closedir(tasks);
    }
    return t;
}

// VmHWM or VmRSS from /proc/<pid>/status, in MiB.
double MemoryOf(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return -1;
}

// The program built beside the benchmarks, or another build of it named by
// TOLVA_BENCH_PROGRAM, to compare two builds against the same Flameshot runs.
const char* OurProgram() {
    const char* other = std::getenv("TOLVA_BENCH_PROGRAM");
    return other && *other ? other : TOLVA_PROGRAM;
}

class Process {
public:
    // trace: a file where our program writes its start-up marks; empty for none.
    Process(int program, const std::string& trace) {
        const Environment& environment = SharedEnvironment();
        FPid = fork();
        if (FPid == 0) {
            environment.Apply();
            if (!trace.empty())
                setenv("TOLVA_STARTUP_TRACE", trace.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (program == Ours)
                execl(OurProgram(), OurProgram(), static_cast<char*>(nullptr));
            else
                execlp("flameshot", "flameshot", "gui", static_cast<char*>(nullptr));
            _exit(127);
        }
        FPidFd = int(syscall(SYS_pidfd_open, FPid, 0));
    }
    ~Process() {
        if (!FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FPidFd >= 0)
            close(FPidFd);
    }

    pid_t Pid() const { return FPid; }

    // Waits for the process to end; true once it has.
    bool WaitExit(Clock::duration timeout) {
        pollfd p{FPidFd, POLLIN, 0};
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
        if (poll(&p, 1, ms) != 1)
            return false;
        waitpid(FPid, nullptr, 0);
        FReaped = true;
        return true;
    }
    bool Running() {
        pollfd p{FPidFd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    pid_t FPid = -1;
    int FPidFd = -1;
    bool FReaped = false;
};

// Where our start-up's time goes, each phase from one mark of the program to the next
// (monotonic clock, the same as the bench's steady clock): from the fork to main() (loading
// and linking the libraries, static constructors), Qt's start (the application object, the
// platform plugin, the display connection), creating the forms, the capture, the veil
// (only in builds that prepare it before showing: the mark "veil"), showing the window
// until the first paint starts, the first paint, and from its end until the frame is seen
// on the screen.
struct StartupPhases {
    double loadMs = -1, qtMs = -1, formsMs = -1, captureMs = -1, veilMs = -1, showMs = -1,
           paintMs = -1, toScreenMs = -1;
};

StartupPhases ReadPhases(const std::string& trace, Clock::time_point forked,
                         Clock::time_point seen) {
    std::ifstream in(trace);
    std::string name;
    long long ns = 0;
    std::vector<std::pair<std::string, double>> marks;
    const double origin = double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(forked.time_since_epoch()).count());
    while (in >> name >> ns)
        marks.emplace_back(name, (double(ns) - origin) / 1e6);
    const auto at = [&](const char* mark) {
        for (const auto& [n, ms] : marks)
            if (n == mark)
                return ms;
        return -1.0;
    };
    StartupPhases p;
    const double main = at("main"), qt = at("qt"), capture = at("capture"),
                 captured = at("captured"), veil = at("veil"), paint = at("paint"),
                 painted = at("painted");
    if (main < 0 || qt < 0 || capture < 0 || captured < 0 || paint < 0 || painted < 0)
        return p;
    p.loadMs = main;
    p.qtMs = qt - main;
    p.formsMs = capture - qt;
    p.captureMs = captured - capture;
    p.veilMs = veil < 0 ? -1 : veil - captured;
    p.showMs = paint - (veil < 0 ? captured : veil);
    p.paintMs = painted - paint;
    p.toScreenMs = Ms(seen - forked) - painted;
    return p;
}

struct SessionFigures {
    double startMs = -1;
    double startCpuMs = -1;
    double startServerMs = -1; // the X server's CPU time from the fork to the first frame
    StartupPhases phases;
    double exitMs = -1;
    double cpuPerMoveMs = -1;
    double schedPerMoveMs = -1;
    double serverPerMoveMs = -1;
    double peakMB = -1;
    std::string error;
};

// Polls one pixel until the program's veiled frame shows there.
bool WaitForFirstFrame(Display& d, Process& process, int program) {
    const QRgb veiled = Veil(d.ProbeDesktop(), VeilFactor(program));
    const auto deadline = Clock::now() + FrameTimeout;
    while (Clock::now() < deadline) {
        if (Near(d.Pixel(d.ProbeX(), d.ProbeY()), veiled))
            return true;
        if (!process.Running())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

SessionFigures RunSession(int program, Display& d, bool drag) {
    SessionFigures f;
    const int W = d.Width(), H = d.Height();
    d.Move(W / 2, H / 2);
    d.Sync();

    const std::string trace =
        program == Ours ? "/tmp/tolva-startup-" + std::to_string(getpid()) + ".trace" : "";
    if (!trace.empty())
        unlink(trace.c_str());
    const double serverAtStart = CpuOf(d.ServerPid()).schedMs;
    const auto started = Clock::now();
    Process process(program, trace);
    if (!WaitForFirstFrame(d, process, program)) {
        f.error = std::string(ProgramName(program)) + " showed no veiled frame";
        return f;
    }
    const auto seen = Clock::now();
    f.startMs = Ms(seen - started);
    f.startCpuMs = CpuOf(process.Pid()).statMs;
    f.startServerMs = CpuOf(d.ServerPid()).schedMs - serverAtStart;
    if (!trace.empty()) {
        f.phases = ReadPhases(trace, started, seen);
        unlink(trace.c_str());
    }
    std::this_thread::sleep_for(Settle);

    if (drag) {
        // Pressed at a quarter of the screen, then dragged back and forth towards the
        // middle: every move changes the region.
        const int x0 = W / 4, y0 = H / 4;
        d.Move(x0 + 1, y0 + 1);
        d.Move(x0, y0);
        d.Button(true);
        d.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const CpuTime before = CpuOf(process.Pid());
        const CpuTime serverBefore = CpuOf(d.ServerPid());
        const auto first = Clock::now();
        for (int i = 1; i <= DragMoves; ++i) {
            std::this_thread::sleep_until(first +
                                          i * std::chrono::microseconds(1000000 / MovesPerSecond));
            const int step = i % 100 < 50 ? i % 50 : 50 - i % 50;
            d.Move(x0 + 100 + step * 12, y0 + 100 + step * 7);
        }
        d.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const CpuTime after = CpuOf(process.Pid());
        const CpuTime serverAfter = CpuOf(d.ServerPid());
        f.cpuPerMoveMs = (after.statMs - before.statMs) / DragMoves;
        f.schedPerMoveMs = (after.schedMs - before.schedMs) / DragMoves;
        f.serverPerMoveMs = (serverAfter.schedMs - serverBefore.schedMs) / DragMoves;
        d.Button(false);
        d.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    f.peakMB = MemoryOf(process.Pid(), "VmHWM");
    d.Escape();
    const auto pressed = Clock::now();
    if (!process.WaitExit(ExitTimeout)) {
        f.error = std::string(ProgramName(program)) + " did not exit on Esc";
        return f;
    }
    f.exitMs = Ms(Clock::now() - pressed);
    return f;
}

void Record(benchmark::State& state, const std::string& prefix, const std::string& key,
            const SessionFigures& f) {
    const std::pair<const char*, double> figures[] = {{"start_ms", f.startMs},
                                                      {"start_cpu_ms", f.startCpuMs},
                                                      {"start_xvfb_ms", f.startServerMs},
                                                      {"start_load_ms", f.phases.loadMs},
                                                      {"start_qt_ms", f.phases.qtMs},
                                                      {"start_forms_ms", f.phases.formsMs},
                                                      {"start_capture_ms", f.phases.captureMs},
                                                      {"start_veil_ms", f.phases.veilMs},
                                                      {"start_show_ms", f.phases.showMs},
                                                      {"start_paint_ms", f.phases.paintMs},
                                                      {"start_to_screen_ms", f.phases.toScreenMs},
                                                      {"exit_ms", f.exitMs},
                                                      {"cpu_per_move_ms", f.cpuPerMoveMs},
                                                      {"sched_per_move_ms", f.schedPerMoveMs},
                                                      {"xvfb_per_move_ms", f.serverPerMoveMs},
                                                      {"peak_MiB", f.peakMB}};
    for (const auto& [name, value] : figures) {
        state.counters[prefix + name] = value;
        // Start-up phases are marked by our program only.
        if (value >= 0)
            Figures::Add(std::string(name) + "/" + key, value);
    }
}

// One session of each program per repetition, taking turns at going first so that a
// change in the machine's load falls on both. The manual time is our start-up; the
// counters fs_* are Flameshot's.
void BM_Sessions(benchmark::State& state) {
    const int W = int(state.range(0)), H = int(state.range(1));
    Display& d = DisplayOf(W, H);
    const std::string size = SizeName(W, H);
    // One session of each first, untimed, so that every timed start finds its files
    // cached.
    RunSession(Ours, d, false);
    RunSession(Flameshot, d, false);
    static int turn = 0;
    for (auto _ : state) {
        SessionFigures figures[2];
        const int first = turn++ % 2;
        for (int program : {first, 1 - first}) {
            figures[program] = RunSession(program, d, true);
            if (!figures[program].error.empty()) {
                state.SkipWithError(figures[program].error.c_str());
                return;
            }
        }
        state.SetIterationTime(figures[Ours].startMs / 1e3);
        Record(state, "", std::string(ProgramName(Ours)) + "/" + size, figures[Ours]);
        Record(state, "fs_", std::string(ProgramName(Flameshot)) + "/" + size, figures[Flameshot]);
    }
}

// ---- Finishing with a clipboard manager --------------------------------------------------

enum class ManagerKind { None = 0, Xfce = 1, Silent = 2 };

const char* ManagerName(ManagerKind kind) {
    switch (kind) {
    case ManagerKind::Xfce:
        return "xfsettingsd";
    case ManagerKind::Silent:
        return "never-answering";
    case ManagerKind::None:
        break;
    }
    return "none";
}

// Whether some client owns the selection, waited for up to 20 seconds.
bool WaitForOwner(const char* selection) {
    ClipboardDisplay display;
    for (int i = 0; i < 400; ++i) {
        if (display.Owner(selection) != XCB_WINDOW_NONE)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The clipboard manager of a session, running while the benchmark does.
class RunningManager {
public:
    explicit RunningManager(ManagerKind kind) {
        if (kind == ManagerKind::Silent)
            FStandIn = std::make_unique<ClipboardManagerStandIn>(ManagerOrder::NeverAnswers);
        if (kind != ManagerKind::Xfce)
            return;
        const Environment& environment = SharedEnvironment();
        FDaemon = fork();
        if (FDaemon == 0) {
            environment.Apply();
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("xfsettingsd", "xfsettingsd", "--disable-wm-check", "--sm-client-disable",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!WaitForOwner("CLIPBOARD_MANAGER"))
            throw std::runtime_error("xfsettingsd did not become the clipboard manager");
    }
    ~RunningManager() {
        if (FDaemon > 0) {
            kill(FDaemon, SIGTERM);
            waitpid(FDaemon, nullptr, 0);
        }
    }
    RunningManager(const RunningManager&) = delete;
    RunningManager& operator=(const RunningManager&) = delete;

private:
    pid_t FDaemon = -1;
    std::unique_ptr<ClipboardManagerStandIn> FStandIn;
};

// How a finishing session ends: a double click on the region, or Esc.
enum class Ending { DoubleClick = 0, Escape = 1 };

// The region a finishing session drags out: a quarter of the screen from its middle, or
// the whole screen.
struct FinishRegion {
    int Left, Top, Right, Bottom;
};

FinishRegion RegionFor(const Display& d) {
    const int W = d.Width(), H = d.Height();
    if (d.Shows() == Scene::Photo)
        return {0, 0, W - 1, H - 1};
    return {W / 4, H / 4, W / 2, H / 2};
}

// A region dragged out and ended; the time from the second click (or Esc) until the
// process has gone, or a negative figure with the error set.
double FinishSession(Display& d, Ending ending, std::string& error) {
    const int W = d.Width(), H = d.Height();
    const FinishRegion r = RegionFor(d);
    d.Move(W / 2, H / 2);
    d.Sync();
    Process process(Ours, "");
    if (!WaitForFirstFrame(d, process, Ours)) {
        error = "no veiled frame";
        return -1;
    }
    d.Move(r.Left, r.Top);
    d.Button(true);
    d.Move((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    d.Move(r.Right, r.Bottom);
    d.Button(false);
    d.Move(W / 3, H / 3);
    d.Sync();
    std::this_thread::sleep_for(Settle);
    if (ending == Ending::Escape) {
        d.Escape();
    } else {
        d.Click();
        d.Click();
    }
    d.Sync();
    const auto clicked = Clock::now();
    if (!process.WaitExit(ExitTimeout)) {
        error = "the program did not exit after the double click or Esc";
        return -1;
    }
    const double ms = Ms(Clock::now() - clicked);
    if (ending == Ending::DoubleClick && !WaitForOwner("CLIPBOARD")) {
        error = "nobody holds the capture after the exit";
        return -1;
    }
    return ms;
}

// Arguments: the manager, the scene (the known desktop at 1080p, or a photo at 4K with the
// whole screen as the region) and the ending.
void BM_FinishExit(benchmark::State& state) {
    const auto kind = ManagerKind(state.range(0));
    const auto scene = Scene(state.range(1));
    const auto ending = Ending(state.range(2));
    Display& d =
        scene == Scene::Photo ? DisplayOf(3840, 2160, Scene::Photo) : DisplayOf(1920, 1080);
    RunningManager manager(kind);
    std::string error;
    FinishSession(d, ending, error); // untimed: files cached
    std::string key = std::string("finish_exit_ms/") + ManagerName(kind);
    if (scene == Scene::Photo)
        key += std::string("/4K-photo/") + (ending == Ending::Escape ? "esc" : "double-click");
    for (auto _ : state) {
        const double ms = FinishSession(d, ending, error);
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(ms / 1e3);
        Figures::Add(key, ms);
    }
    state.SetLabel(key.substr(key.find('/') + 1));
}

} // namespace

BENCHMARK(BM_Sessions)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->ArgNames({"w", "h"})
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishExit)
    ->Args({int(ManagerKind::None), int(Scene::Known), int(Ending::DoubleClick)})
    ->Args({int(ManagerKind::Xfce), int(Scene::Known), int(Ending::DoubleClick)})
    ->Args({int(ManagerKind::Silent), int(Scene::Known), int(Ending::DoubleClick)})
    ->Args({int(ManagerKind::None), int(Scene::Photo), int(Ending::DoubleClick)})
    ->Args({int(ManagerKind::None), int(Scene::Photo), int(Ending::Escape)})
    ->ArgNames({"manager", "scene", "ending"})
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    display.reset();
    for (const char* size : {"1920x1080", "3840x2160"}) {
        const std::string s = size;
        const std::string ours = "/TolvaScreenShot/" + s, theirs = "/flameshot/" + s;
        Figures::Ratio("start-up " + s + ": ours / Flameshot", "start_ms" + ours,
                       "start_ms" + theirs, "at most 0.5");
        Figures::Ratio("start-up CPU " + s + ": ours / Flameshot", "start_cpu_ms" + ours,
                       "start_cpu_ms" + theirs, "");
        Figures::Ratio("Xvfb CPU during start-up " + s + ": ours / Flameshot",
                       "start_xvfb_ms" + ours, "start_xvfb_ms" + theirs, "");
        Figures::Ratio("exit " + s + ": ours / Flameshot", "exit_ms" + ours, "exit_ms" + theirs,
                       "ours at most 100 ms");
        Figures::Ratio("CPU per move " + s + ": ours / Flameshot (stat)", "cpu_per_move_ms" + ours,
                       "cpu_per_move_ms" + theirs, "at most 0.5");
        Figures::Ratio("CPU per move " + s + ": ours / Flameshot (schedstat)",
                       "sched_per_move_ms" + ours, "sched_per_move_ms" + theirs, "");
        Figures::Ratio("Xvfb CPU per move " + s + ": ours / Flameshot", "xvfb_per_move_ms" + ours,
                       "xvfb_per_move_ms" + theirs, "");
        Figures::Ratio("peak memory " + s + ": ours / Flameshot", "peak_MiB" + ours,
                       "peak_MiB" + theirs, "at most 0.7 at 4K");
    }
    for (const ManagerKind kind : {ManagerKind::Xfce, ManagerKind::Silent})
        Figures::Ratio(std::string("finish exit: with ") + ManagerName(kind) + " / none",
                       std::string("finish_exit_ms/") + ManagerName(kind), "finish_exit_ms/none",
                       "");
    Figures::Ratio("finish exit 4K photo: double click / Esc",
                   "finish_exit_ms/none/4K-photo/double-click", "finish_exit_ms/none/4K-photo/esc",
                   "at most 4");
    Figures::Print();
    return 0;
}
