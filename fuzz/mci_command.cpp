// Media command strings, one a line, sent to the media command interface in turn; every
// device is closed after each input. A short tone in the working folder can be opened by
// name, and sound goes to ALSA's null device.

#include "platform/mci/Mci.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int MaxCommands = 16;

// A tenth of a second of a quiet square wave, as WAV.
bool WriteTone(const char* path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<short> samples(800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short((i / 20) % 2 ? 1000 : -1000);
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return true;
}

std::string WorkDir;

void RemoveWorkDir() {
    mciSendStringA("close all", nullptr, 0, 0);
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WorkDir = (std::filesystem::temp_directory_path() / "mci-fuzz-XXXXXX").string();
    if (!mkdtemp(WorkDir.data()) || chdir(WorkDir.c_str()) != 0 || !WriteTone("tone.wav"))
        std::abort();
    std::atexit(RemoveWorkDir);
    setenv("AUDIODEV", "null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char reply[128];
    size_t start = 0;
    for (int n = 0; n < MaxCommands && start <= text.size(); ++n) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A command ends at its first NUL, as a C string does.
        const std::string command = text.substr(start, end - start);
        // A short reply buffer now and then, so that the overflow answer is reached too.
        mciSendStringA(command.c_str(), reply, n % 3 == 2 ? 4 : sizeof reply, 0);
        start = end + 1;
    }
    mciSendStringA("close all", nullptr, 0, 0);
    return 0;
}
