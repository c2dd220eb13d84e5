#pragma once
// Programs that tests start: the program under test as a child process with its standard
// error kept, and shell commands whose output a test reads.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <sys/types.h>

// Runs a shell command and returns what it wrote to standard output.
QByteArray CommandOutput(const std::string& command);

// A program started for a test; killed if still running when destroyed.
class ChildProcess {
public:
    // environment: NAME=value to set, NAME alone to unset.
    ChildProcess(const std::string& path, const QStringList& environment = {},
                 const QStringList& arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code once it has exited within the wait; nothing if it is still running or
    // died of a signal.
    std::optional<int> WaitExit(int timeoutMs);
    bool Running();
    // What it wrote to standard error so far (after it has exited: everything).
    std::string ErrorOutput() const;
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    std::string FErrorFile;
    bool FReaped = false;
    int FStatus = 0;
};
