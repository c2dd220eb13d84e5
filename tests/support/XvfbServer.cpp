/*
 * Forks an Xvfb and waits on a pipe for its display number, then sets DISPLAY, so clients must
 * start after the constructor returns.
 */
#include "tests/support/XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Width, height and depth, as in 1024x768x24.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string displayFd = std::to_string(fds[1]);
    FPid = fork();
    if (FPid == 0) {
        close(fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Only the child may hold the write end, or a server that dies would leave the read waiting.
    close(fds[1]);
    // Xvfb writes the display number it picked once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    FDisplay = ":" + number;
    setenv("DISPLAY", FDisplay.c_str(), 1);
}

// Waiting after the signal leaves no zombie process behind.
XvfbServer::~XvfbServer() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
}
