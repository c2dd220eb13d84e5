/*
 * Appends one timestamped line per distinct mark name to a log that opens at the first mark and
 * stays open until the process exits.
 */
#include "capture/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct Trace {
    std::FILE* File = nullptr;
    // Keeps the callers' pointers without copying the text, so a name must outlive the trace, as a
    // string literal does.
    std::vector<const char*> Marked;

    Trace() {
        if (const char* path = std::getenv("TOLVA_STARTUP_TRACE"); path && *path)
            File = std::fopen(path, "a");
    }
    ~Trace() {
        if (File)
            std::fclose(File);
    }
};

Trace& TheTrace() {
    static Trace trace;
    return trace;
}

} // namespace

void StartupMark(const char* name) {
    Trace& trace = TheTrace();
    if (!trace.File)
        return;
    for (const char* marked : trace.Marked)
        if (std::strcmp(marked, name) == 0)
            return;
    trace.Marked.push_back(name);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(trace.File, "%s %lld\n", name,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(trace.File);
}
