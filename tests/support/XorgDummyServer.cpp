/*
 * Starts Xorg as a child process and learns its display number through a pipe. The constructor
 * writes the configuration to a temporary folder, forks, and blocks until the server reports its
 * number or the pipe closes; only then does it set DISPLAY for this process and its later
 * children. Clients must therefore be started after the constructor returns. The destructor stops
 * the server before it removes the folder.
 */
#include "tests/support/XorgDummyServer.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One dummy device with enough video memory for the largest root; its outputs get modes
// from the monitor's wide ranges, and xrandr places them.
std::string Configuration(int maxWidth, int maxHeight) {
    // Four bytes a pixel, rounded up to whole KiB, plus 1 MiB to spare: 1920 x 1080 needs 8100 KiB
    // and gets 9124. The cast to long keeps the product from overflowing an int.
    const long videoRamKb = (long(maxWidth) * maxHeight * 4 + 1023) / 1024 + 1024;
    return "Section \"ServerFlags\"\n"
           "    Option \"AutoAddDevices\" \"false\"\n"
           "    Option \"AutoAddGPU\" \"false\"\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "    Identifier \"dummy\"\n"
           "    Driver \"dummy\"\n"
           "    VideoRam " +
           std::to_string(videoRamKb) +
           "\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"monitor\"\n"
           "    HorizSync 5.0-1000.0\n"
           "    VertRefresh 5.0-200.0\n"
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Identifier \"screen\"\n"
           "    Device \"dummy\"\n"
           "    Monitor \"monitor\"\n"
           "    DefaultDepth 24\n"
           "    SubSection \"Display\"\n"
           "        Depth 24\n"
           "        Virtual " +
           std::to_string(maxWidth) + " " + std::to_string(maxHeight) +
           "\n"
           "    EndSubSection\n"
           "EndSection\n";
}

} // namespace

XorgDummyServer::XorgDummyServer(int maxWidth, int maxHeight) {
    char folder[] = "/tmp/xorg-dummy-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so folder has to be a writable array.
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    FFolder = folder;
    const std::string config = FFolder + "/xorg.conf";
    const std::string configDir = FFolder + "/xorg.conf.d";
    const std::string log = FFolder + "/Xorg.log";
    // Left empty and passed as -configdir, so the machine's own configuration snippets there do
    // not apply.
    std::filesystem::create_directory(configDir);
    std::ofstream(config) << Configuration(maxWidth, maxHeight);

    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string displayFd = std::to_string(fds[1]);
    FPid = fork();
    if (FPid == 0) {
        close(fds[0]);
        // The server reports to its log file; its chatter stays off the test's output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // -noreset keeps the server's state when its last client leaves, which matters between
        // short-lived connections.
        execlp("Xorg", "Xorg", "-displayfd", displayFd.c_str(), "-config", config.c_str(),
               "-configdir", configDir.c_str(), "-logfile", log.c_str(), "-noreset", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    // With the parent's write end open, the read below would never see the end of the pipe if the
    // server died.
    close(fds[1]);
    // Xorg writes the display number it picked once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // The pipe closed without a number, so the child is reaped here. The destructor does not run
    // after this throw, and the folder stays with the log that the message names.
    if (number.empty()) {
        waitpid(FPid, nullptr, 0);
        FPid = -1;
        throw std::runtime_error("Xorg did not start; see " + log);
    }
    FDisplay = ":" + number;
    setenv("DISPLAY", FDisplay.c_str(), 1);
}

XorgDummyServer::~XorgDummyServer() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
    // With an error code, remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}
