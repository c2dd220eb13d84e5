// The start of a capture on a Wayland desktop, timed from outside: one headless sway with
// the desktop portal on a private bus serves the whole run. Each repetition starts our
// program (the route it picks by itself), Flameshot's `flameshot gui` (through whichever
// route it takes there) and `grim` writing one PNG, taking turns at going first; the time
// is from the fork until the program's veiled frame is on the screen, or for grim until it
// has written the file and exited. Over each overlay a region is then dragged at 100
// pointer moves a second, with the CPU time the process spends on each move; the same
// drag on a virtual X display gives our figure there, for the comparison; and the same
// again while a rectangle is drawn on the canvas, which sway's overlay carries itself.

#include "bench/capture/Figures.h"
#include "bench/capture/SessionProcesses.h"
#include "tests/capture/KnownDesktop.h"
#include "tests/support/DesktopPortal.h"
#include "tests/support/SwayServer.h"
#include "tests/support/VirtualPointer.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int MovesPerSecond = 100;
constexpr int DragMoves = 200;
constexpr auto Settle = std::chrono::milliseconds(500);
constexpr auto FrameTimeout = std::chrono::seconds(20);
constexpr auto ExitTimeout = std::chrono::seconds(10);

enum Program { Ours = 0, Flameshot = 1, Grim = 2 };

const char* ProgramName(int program) {
    switch (program) {
    case Ours:
        return "TolvaScreenShot";
    case Flameshot:
        return "flameshot";
    default:
        return "grim";
    }
}

// Each overlay's first frame is the desktop under its veil: ours blends black in at
// 160/255 of the desktop, Flameshot lays black at 190/255 over it.
double VeilFactor(int program) {
    return program == Ours ? 160.0 / 255.0 : 65.0 / 255.0;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The program built beside the benchmarks, or another build of it named by
// TOLVA_BENCH_PROGRAM.
const char* OurProgram() {
    const char* other = std::getenv("TOLVA_BENCH_PROGRAM");
    return other && *other ? other : TOLVA_PROGRAM;
}

// ---- Processes and their CPU time ------------------------------------------------------

// utime + stime of a process, in milliseconds.
double CpuMsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    if (fields.size() <= 12)
        return -1;
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// A program started with its output thrown away; killed if still running when destroyed.
class Process {
public:
    // environment: NAME=value to set, NAME alone to unset.
    Process(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
        FPid = fork();
        if (FPid == 0) {
            for (const std::string& entry : environment) {
                const size_t eq = entry.find('=');
                if (eq == std::string::npos)
                    unsetenv(entry.c_str());
                else
                    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& word : command)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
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
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return FPid; }

    // Waits for the process to end; its exit code once it has, -1 if it has not.
    int WaitExit(Clock::duration timeout) {
        pollfd p{FPidFd, POLLIN, 0};
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
        if (poll(&p, 1, ms) != 1)
            return -1;
        int status = 0;
        waitpid(FPid, &status, 0);
        FReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// Polls until the veiled frame shows at the probe, or the program has ended or the wait
// is over.
bool WaitForVeil(Process& process, const std::function<QRgb()>& probe, QRgb veiled) {
    const auto deadline = Clock::now() + FrameTimeout;
    while (Clock::now() < deadline) {
        if (Near(probe(), veiled))
            return true;
        if (!process.Running())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// The CPU time that the program and the display server spend per pointer move while a
// region is dragged towards the middle and back at 100 moves a second.
struct MoveCost {
    double programMs = -1, serverMs = -1;
};

// Holds the left button from `from` and moves along `path` (the i-th of DragMoves moves) at
// MovesPerSecond, measuring the CPU time per move.
MoveCost MeasureDrag(pid_t program, pid_t server, const std::function<void(int, int)>& move,
                     const std::function<void(bool)>& button, QPoint from,
                     const std::function<QPoint(int)>& path) {
    move(from.x() + 1, from.y() + 1);
    move(from.x(), from.y());
    button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = CpuMsOf(program), serverBefore = CpuMsOf(server);
    const auto first = Clock::now();
    for (int i = 1; i <= DragMoves; ++i) {
        std::this_thread::sleep_until(first +
                                      i * std::chrono::microseconds(1000000 / MovesPerSecond));
        const QPoint p = path(i);
        move(p.x(), p.y());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MoveCost cost;
    cost.programMs = (CpuMsOf(program) - before) / DragMoves;
    cost.serverMs = (CpuMsOf(server) - serverBefore) / DragMoves;
    button(false);
    return cost;
}

// Towards the middle and back, 50 steps each way.
int Swing(int i) {
    return i % 100 < 50 ? i % 50 : 50 - i % 50;
}

MoveCost DragRegion(pid_t program, pid_t server, const std::function<void(int, int)>& move,
                    const std::function<void(bool)>& button) {
    const QPoint from(W / 4, H / 4);
    return MeasureDrag(program, server, move, button, from, [&](int i) {
        return from + QPoint(100 + Swing(i) * 12, 100 + Swing(i) * 7);
    });
}

// A region of 800 x 500 with the rectangle tool picked, so that the canvas covers it; then
// a rectangle drawn on the canvas, its corner swinging as the region's did.
MoveCost DrawOnCanvas(pid_t program, pid_t server, const std::function<void(int, int)>& move,
                      const std::function<void(bool)>& button) {
    const QPoint from(W / 4, H / 4), to = from + QPoint(800, 500);
    move(from.x(), from.y());
    button(true);
    move(to.x(), to.y());
    button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The toolbar stands under the region's right end; its first button picks the rectangle.
    const QPoint rectangleTool = to + QPoint(-301 + 15, 5 + 14);
    move(rectangleTool.x(), rectangleTool.y());
    button(true);
    button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QPoint corner = from + QPoint(50, 50);
    return MeasureDrag(program, server, move, button, corner, [&](int i) {
        return corner + QPoint(100 + Swing(i) * 12, 100 + Swing(i) * 7);
    });
}

// ---- The Wayland desktop ----------------------------------------------------------------

// One headless sway with the known desktop on it, its portal and a pointer, for the whole
// run; a runtime and a configuration folder for the programs, so that none reads what a
// user has set.
class WaylandDesktop {
public:
    WaylandDesktop() : FSway(W, H), FPortal(FSway), FPointer(FSway.WaylandDisplay(), W, H) {
        FDesktop = KnownDesktop(W, H);
        if (!FSway.ShowPicture(FDesktop))
            throw std::runtime_error("sway does not show the desktop: " + FSway.Log());
        for (std::string* folder : {&FRuntime, &FConfig}) {
            char pattern[] = "/tmp/tolva-bench-XXXXXX";
            if (!mkdtemp(pattern))
                throw std::runtime_error("no folder for the programs");
            *folder = pattern;
            chmod(pattern, 0700);
        }
        FSwayPid = ChildNamed("sway");
    }
    ~WaylandDesktop() {
        std::error_code ignored;
        std::filesystem::remove_all(FRuntime, ignored);
        std::filesystem::remove_all(FConfig, ignored);
    }

    // What every program is told of its session: the compositor, the bus, its own folders
    // and no X display to fall back on.
    std::vector<std::string> Session() const {
        return {"XDG_RUNTIME_DIR=" + FRuntime, "XDG_CONFIG_HOME=" + FConfig, "DISPLAY",
                "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=sway"};
    }

    // One pixel of the output as grim reads it: a region of one pixel, as PPM on a pipe,
    // whose last three bytes are the pixel.
    QRgb Pixel(int x, int y) const {
        const std::string command =
            "grim -g '" + std::to_string(x) + "," + std::to_string(y) + " 1x1' -t ppm -";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return 0;
        unsigned char buffer[64];
        const size_t n = fread(buffer, 1, sizeof buffer, pipe);
        if (pclose(pipe) != 0 || n < 3)
            return 0;
        return qRgb(buffer[n - 3], buffer[n - 2], buffer[n - 1]);
    }
    QRgb ProbeDesktop() const { return FDesktop.pixel(ProbeX, ProbeY) | 0xFF000000u; }

    void Move(int x, int y) { FPointer.MoveTo(x, y); }
    void Button(bool down) { down ? FPointer.Press() : FPointer.Release(); }
    bool Escape() const { return RunProgram({"wtype", "-k", "Escape"}) == 0; }
    pid_t ServerPid() const { return FSwayPid; }
    const std::string& Runtime() const { return FRuntime; }

    // Where the first frame is looked for: a corner far from the pointer and from what
    // either program draws over its veil.
    static constexpr int ProbeX = W - 10, ProbeY = 10;

private:
    SwayServer FSway;
    DesktopPortal FPortal;
    VirtualPointer FPointer;
    QImage FDesktop;
    std::string FRuntime, FConfig;
    pid_t FSwayPid = -1;
};

std::unique_ptr<WaylandDesktop> wayland;

WaylandDesktop& Wayland() {
    if (!wayland)
        wayland = std::make_unique<WaylandDesktop>();
    return *wayland;
}

struct WaylandFigures {
    double startMs = -1;
    MoveCost move;
    std::string error;
};

// Where our start's time goes: the time of each of the program's start-up marks after the
// fork (the same monotonic clock as the bench's steady clock), and the last one's distance
// to the frame seen on the screen.
void RecordPhases(const std::string& trace, Clock::time_point forked, Clock::time_point seen) {
    std::ifstream in(trace);
    std::string name, last;
    long long ns = 0;
    const double origin = double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(forked.time_since_epoch()).count());
    double previous = 0;
    // Numbered, so that the summary lists them in order.
    int index = 0;
    while (in >> name >> ns) {
        const double at = (double(ns) - origin) / 1e6;
        Figures::Add("wayland_start_phase_ms/" + std::to_string(++index) + "_to_" + name,
                     at - previous);
        previous = at;
        last = name;
    }
    if (!last.empty())
        Figures::Add("wayland_start_phase_ms/" + std::to_string(++index) + "_" + last +
                         "_to_screen",
                     Ms(seen - forked) - previous);
}

std::string TracePath() {
    return "/tmp/tolva-startup-" + std::to_string(getpid()) + ".trace";
}

std::unique_ptr<Process> StartOverlay(int program, const WaylandDesktop& d) {
    std::vector<std::string> environment = d.Session();
    if (program == Ours) {
        environment.push_back("TOLVA_STARTUP_TRACE=" + TracePath());
        return std::make_unique<Process>(std::vector<std::string>{OurProgram()}, environment);
    }
    // Qt 5 takes the X display unless told otherwise.
    environment.push_back("QT_QPA_PLATFORM=wayland");
    return std::make_unique<Process>(std::vector<std::string>{"flameshot", "gui"}, environment);
}

// grim writing the whole output to one PNG, until it has exited.
WaylandFigures RunGrim(const WaylandDesktop& d) {
    WaylandFigures f;
    const std::string file = d.Runtime() + "/grim.png";
    unlink(file.c_str());
    const auto started = Clock::now();
    Process grim({"grim", file}, d.Session());
    const int code = grim.WaitExit(FrameTimeout);
    f.startMs = Ms(Clock::now() - started);
    struct stat written {};
    if (code != 0 || stat(file.c_str(), &written) != 0 || written.st_size == 0)
        f.error = "grim wrote no PNG";
    return f;
}

WaylandFigures RunOverlay(int program, WaylandDesktop& d, bool drag) {
    WaylandFigures f;
    d.Move(W / 2, H / 2);
    const QRgb veiled = Veil(d.ProbeDesktop(), VeilFactor(program));
    unlink(TracePath().c_str());
    const auto started = Clock::now();
    std::unique_ptr<Process> process = StartOverlay(program, d);
    if (!WaitForVeil(
            *process, [&] { return d.Pixel(WaylandDesktop::ProbeX, WaylandDesktop::ProbeY); },
            veiled)) {
        f.error = std::string(ProgramName(program)) + " showed no veiled frame on sway";
        return f;
    }
    const auto seen = Clock::now();
    f.startMs = Ms(seen - started);
    if (program == Ours && drag)
        RecordPhases(TracePath(), started, seen);
    std::this_thread::sleep_for(Settle);
    if (drag)
        f.move = DragRegion(
            process->Pid(), d.ServerPid(), [&](int x, int y) { d.Move(x, y); },
            [&](bool down) { d.Button(down); });
    d.Escape();
    if (process->WaitExit(ExitTimeout) < 0 && f.error.empty())
        f.error = std::string(ProgramName(program)) + " did not exit on Esc";
    return f;
}

WaylandFigures Run(int program, WaylandDesktop& d, bool drag) {
    return program == Grim ? RunGrim(d) : RunOverlay(program, d, drag);
}

void Record(benchmark::State& state, int program, const WaylandFigures& f) {
    const std::string name = ProgramName(program);
    state.counters[name + "_start_ms"] = f.startMs;
    Figures::Add("wayland_start_ms/" + name, f.startMs);
    if (f.move.programMs < 0)
        return;
    state.counters[name + "_cpu_per_move_ms"] = f.move.programMs;
    Figures::Add("wayland_cpu_per_move_ms/" + name, f.move.programMs);
    Figures::Add("wayland_sway_per_move_ms/" + name, f.move.serverMs);
}

// One start of each program per repetition, in an order that turns, so that a change in
// the machine's load falls on all three. The manual time is our start.
void BM_WaylandStart(benchmark::State& state) {
    WaylandDesktop& d = Wayland();
    // One untimed start of each, so that every timed start finds its files cached.
    for (int program : {Ours, Flameshot, Grim})
        Run(program, d, false);
    static int turn = 0;
    for (auto _ : state) {
        WaylandFigures figures[3];
        const int first = turn++ % 3;
        for (int i = 0; i < 3; ++i) {
            const int program = (first + i) % 3;
            figures[program] = Run(program, d, true);
            if (!figures[program].error.empty()) {
                state.SkipWithError(figures[program].error.c_str());
                return;
            }
        }
        state.SetIterationTime(figures[Ours].startMs / 1e3);
        for (int program : {Ours, Flameshot, Grim})
            Record(state, program, figures[program]);
    }
}

// ---- The same drag on X11 ---------------------------------------------------------------

// A virtual X display of the same size with the known desktop, read and driven through a
// connection of our own.
class X11Desktop {
public:
    X11Desktop() : FXvfb(W, H), FDesktop(KnownDesktop(W, H)), FPicture(FDesktop) {
        FConnection = xcb_connect(FXvfb.Display().c_str(), nullptr);
        if (xcb_connection_has_error(FConnection))
            throw std::runtime_error("cannot connect to the virtual display");
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FServerPid = ChildNamed("Xvfb");
    }
    ~X11Desktop() { xcb_disconnect(FConnection); }

    QRgb Pixel(int x, int y) { return RootPixel(FConnection, FRoot, x, y); }
    // Each returns once the server has handled the event.
    void Move(int x, int y) {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, x, y, 0);
        Sync();
    }
    void Button(bool down) {
        xcb_test_fake_input(FConnection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }
    QRgb ProbeDesktop() const { return FDesktop.pixel(ProbeX, ProbeY) | 0xFF000000u; }
    const std::string& DisplayName() const { return FXvfb.Display(); }
    pid_t ServerPid() const { return FServerPid; }

    static constexpr int ProbeX = W - 10, ProbeY = 10;

private:
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    XvfbServer FXvfb;
    QImage FDesktop;
    DesktopPicture FPicture;
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    pid_t FServerPid = -1;
};

// Our program's CPU time per move on X11, in the same run as the Wayland figures.
void BM_X11CpuPerMove(benchmark::State& state) {
    X11Desktop d;
    const QRgb veiled = Veil(d.ProbeDesktop(), VeilFactor(Ours));
    for (auto _ : state) {
        d.Move(W / 2, H / 2);
        Process process({OurProgram()}, {"DISPLAY=" + d.DisplayName(), "WAYLAND_DISPLAY"});
        if (!WaitForVeil(
                process, [&] { return d.Pixel(X11Desktop::ProbeX, X11Desktop::ProbeY); }, veiled)) {
            state.SkipWithError("no veiled frame on X11");
            return;
        }
        std::this_thread::sleep_for(Settle);
        const MoveCost cost = DragRegion(
            process.Pid(), d.ServerPid(), [&](int x, int y) { d.Move(x, y); },
            [&](bool down) { d.Button(down); });
        state.SetIterationTime(cost.programMs / 1e3);
        state.counters["cpu_per_move_ms"] = cost.programMs;
        Figures::Add("x11_cpu_per_move_ms/TolvaScreenShot", cost.programMs);
        Figures::Add("x11_xvfb_per_move_ms/TolvaScreenShot", cost.serverMs);
    }
}

// Our program started on the desktop, a rectangle drawn on its canvas; the CPU per move.
template <class Desktop>
MoveCost CanvasCost(Desktop& d, const std::vector<std::string>& environment, std::string& error) {
    d.Move(W / 2, H / 2);
    const QRgb veiled = Veil(d.ProbeDesktop(), VeilFactor(Ours));
    Process process({OurProgram()}, environment);
    if (!WaitForVeil(
            process, [&] { return d.Pixel(Desktop::ProbeX, Desktop::ProbeY); }, veiled)) {
        error = "no veiled frame";
        return {};
    }
    std::this_thread::sleep_for(Settle);
    return DrawOnCanvas(
        process.Pid(), d.ServerPid(), [&](int x, int y) { d.Move(x, y); },
        [&](bool down) { d.Button(down); });
}

// Our program's CPU time per move while a rectangle is drawn on the canvas: on sway (0),
// where the overlay's own surface carries the canvas, and on X11 (1), where the canvas is a
// window of its own; in the same run.
void BM_CanvasCpuPerMove(benchmark::State& state) {
    const bool onSway = state.range(0) == 0;
    std::unique_ptr<X11Desktop> x11 = onSway ? nullptr : std::make_unique<X11Desktop>();
    for (auto _ : state) {
        std::string error;
        const MoveCost cost =
            onSway ? CanvasCost(Wayland(), Wayland().Session(), error)
                   : CanvasCost(*x11, {"DISPLAY=" + x11->DisplayName(), "WAYLAND_DISPLAY"}, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(cost.programMs / 1e3);
        state.counters["cpu_per_move_ms"] = cost.programMs;
        Figures::Add(onSway ? "canvas_cpu_per_move_ms/sway" : "canvas_cpu_per_move_ms/x11",
                     cost.programMs);
    }
}

} // namespace

BENCHMARK(BM_WaylandStart)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11CpuPerMove)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasCpuPerMove)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wayland.reset();
    Figures::Ratio("start-up on sway: ours / Flameshot", "wayland_start_ms/TolvaScreenShot",
                   "wayland_start_ms/flameshot", "at most 0.6");
    Figures::Ratio("start-up on sway: ours / grim writing a PNG",
                   "wayland_start_ms/TolvaScreenShot", "wayland_start_ms/grim", "");
    Figures::Ratio("start-up on sway: Flameshot / grim writing a PNG", "wayland_start_ms/flameshot",
                   "wayland_start_ms/grim", "");
    Figures::Ratio("CPU per move, ours: sway / X11", "wayland_cpu_per_move_ms/TolvaScreenShot",
                   "x11_cpu_per_move_ms/TolvaScreenShot", "");
    Figures::Ratio("CPU per move on sway: ours / Flameshot",
                   "wayland_cpu_per_move_ms/TolvaScreenShot", "wayland_cpu_per_move_ms/flameshot",
                   "");
    Figures::Ratio("CPU per move drawing on the canvas, ours: sway / X11",
                   "canvas_cpu_per_move_ms/sway", "canvas_cpu_per_move_ms/x11", "at most 1.2");
    Figures::Ratio("display server CPU per move, ours: sway / Xvfb",
                   "wayland_sway_per_move_ms/TolvaScreenShot",
                   "x11_xvfb_per_move_ms/TolvaScreenShot", "");
    Figures::Print();
    return 0;
}
