#pragma once
// A program that a test-bed keeps running in the background (a compositor, a message bus,
// a portal): its standard output a pipe to read lines from, its standard error kept in a
// log file. Ended with SIGTERM and reaped on destruction; a group leader takes its group
// (the services a bus started on demand) with it.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ServiceProcess {
public:
    // environment: NAME=value to set, NAME alone to unset, over this process's own.
    // group: the process group to join; 0 to lead a new one.
    ServiceProcess(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, const std::string& logFile,
                   pid_t group = 0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The next line written to standard output, without its end; nothing when the program
    // ended or wrote no whole line within the wait.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Waits for the end; the exit code, or -1 if a signal ended it.
    int Wait();
    pid_t Pid() const { return FPid; }
    // What it wrote to standard error so far.
    std::string Log() const;

private:
    pid_t FPid = -1;
    bool FLeader = false;
    bool FReaped = false;
    int FOutput = -1;
    std::string FLogFile;
};

// Runs a program to its end; its exit code (-1 if a signal ended it), and what it wrote to
// standard output where output is given.
int RunProgram(const std::vector<std::string>& command, std::string* output = nullptr);
