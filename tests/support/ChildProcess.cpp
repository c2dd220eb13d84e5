/*
 * Starts a program with fork and exec, collects its exit status once, and keeps its standard error
 * in a temporary file until the object is destroyed. Running reaps the child when it finds it
 * ended; WaitExit polls Running, and the destructor kills and reaps a child that is still
 * unreaped. They share FReaped: once it is set, FStatus is final and the pid is no longer waited
 * for or signalled.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

ChildProcess::ChildProcess(const std::string& path, const QStringList& environment,
                           const QStringList& arguments) {
    char pattern[] = "/tmp/tolva-stderr-XXXXXX";
    const int errorFd = mkstemp(pattern);
    FErrorFile = pattern;
    // Made before the fork: the child only execs.
    std::vector<std::string> words{path};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // The pointers lead into words, which must not grow or change from here until execv.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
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
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit leaves without running exit handlers or flushing
        // buffers copied from the parent.
        _exit(127);
    }
    close(errorFd);
}

ChildProcess::~ChildProcess() {
    // FPid is -1 if fork failed, and kill with -1 would signal every process this one may signal.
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
