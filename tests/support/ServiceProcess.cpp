/*
 * Starts a child program with fork and exec, reads its standard output through a pipe and sends
 * its standard error to a log file. Argument and environment arrays are built before the fork, so
 * the child's side makes only a few system calls. ReadLine and Wait then work on the pipe and the
 * pid, and FReaped stops the destructor from signalling a pid that Wait has already collected.
 * RunProgram takes one object through that whole life.
 */
#include "tests/support/ServiceProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The child's environment, made before the fork: after it, in a process with threads, the
// child may only exec.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry)
        result.emplace_back(*entry);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // Matching the name plus "=" at position 0 keeps longer names apart: DISPLAY removes
        // DISPLAY=:0 but leaves WAYLAND_DISPLAY=x.
        std::erase_if(result, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

// The pointers borrow the words' own storage, so the words must outlive them unchanged; exec needs
// the closing null.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& command,
                               const std::vector<std::string>& environment,
                               const std::string& logFile, pid_t group)
    : FLeader(group == 0), FLogFile(logFile) {
    std::vector<std::string> words = command;
    std::vector<std::string> env = ChildEnvironment(environment);
    std::vector<char*> argv = Pointers(words);
    std::vector<char*> envp = Pointers(env);
    int fds[2];
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0 || pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start " + command.front());
    FPid = fork();
    if (FPid == 0) {
        setpgid(0, group);
        dup2(fds[1], STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // Set on both sides, so that the group exists whichever runs first.
    setpgid(FPid, FLeader ? FPid : group);
    // While the parent held a write end, ReadLine would never see the end of the output.
    close(fds[1]);
    close(log);
    FOutput = fds[0];
}

ServiceProcess::~ServiceProcess() {
    if (!FReaped) {
        kill(FLeader ? -FPid : FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
    close(FOutput);
}

int ServiceProcess::Wait() {
    // A second call leaves -1 here, which does not decode as a normal exit, so it returns -1.
    int status = -1;
    if (!FReaped && waitpid(FPid, &status, 0) == FPid)
        FReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> ServiceProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{FOutput, POLLIN, 0};
        // Clamped at 0, because a negative timeout makes poll wait without limit.
        const int ready = poll(&readable, 1, int(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        char c;
        // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
        if (ready <= 0 || read(FOutput, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string ServiceProcess::Log() const {
    std::ifstream file(FLogFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int RunProgram(const std::vector<std::string>& command, std::string* output) {
    ServiceProcess process(command, {}, "/dev/null");
    std::string text;
    while (std::optional<std::string> line = process.ReadLine(60000))
        text += *line + "\n";
    if (output)
        *output = text;
    return process.Wait();
}
