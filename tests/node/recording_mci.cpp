// A stand-in for the media command interface that writes down every command it is sent, one
// a line, into the file that TONEKIT_RECORD names, and answers as the test tells it:
// TONEKIT_RECORD_LENGTH is the reply to a length query (2350 by default), TONEKIT_RECORD_MODE
// the reply to a mode query ("stopped" by default). Built without its error-text entry when
// TONEKIT_RECORDER_NO_ERROR_ENTRY is defined, to stand for a library that lacks one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t
mciSendStringA(const char* command, char* reply, unsigned length, std::uint32_t) {
    const std::string text = command;
    if (FILE* record = std::fopen(Setting("TONEKIT_RECORD", "/dev/null").c_str(), "ab")) {
        std::fprintf(record, "%s\n", command);
        std::fclose(record);
    }
    std::string answer;
    if (text.rfind("status ", 0) == 0 && EndsWith(text, " length"))
        answer = Setting("TONEKIT_RECORD_LENGTH", "2350");
    else if (text.rfind("status ", 0) == 0 && EndsWith(text, " mode"))
        answer = Setting("TONEKIT_RECORD_MODE", "stopped");
    if (reply && length > answer.size())
        std::strcpy(reply, answer.c_str());
    return 0;
}

#ifndef TONEKIT_RECORDER_NO_ERROR_ENTRY
extern "C" __attribute__((visibility("default"))) int mciGetErrorStringA(std::uint32_t, char* text,
                                                                         unsigned length) {
    if (text && length)
        text[0] = '\0';
    return 1;
}
#endif
