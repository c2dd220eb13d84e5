// tonekit as a script uses it, in a node process of its own: setAudioFile on a three-minute
// MP3, the time playAudio takes to return, the time from playAudio to the first frame on the
// output device, and the memory a playing sound adds; beside it, aplay started as a new
// process on the same sound, as players that spawn one per sound do.
//
// The output device is ALSA's file plugin writing raw samples into a FIFO that this program
// reads, stamping the arrival of the first bytes on the monotonic clock that node's hrtime
// also reads.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Sound {
    std::string path;
    std::int64_t bytes = 0; // of decoded 16-bit samples
};

// The sounds, made once: a two-second WAV tone for the comparison with aplay (which plays
// no MP3) and a three-minute MP3.
class Sounds {
public:
    Sounds() {
        std::string pattern = (fs::temp_directory_path() / "bench-tonekit-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        dir = pattern;
        shortWav = Make("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
        longMp3 = Make("song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 180);
    }
    ~Sounds() { fs::remove_all(dir); }

    fs::path dir;
    Sound shortWav;
    Sound longMp3;

private:
    Sound Make(const std::string& name, int format, int seconds) {
        Sound sound{(dir / name).string()};
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(sound.path.c_str(), SFM_WRITE, &info);
        if (!file)
            throw std::runtime_error(sf_strerror(nullptr));
        std::vector<float> second(44100 * 2);
        for (int s = 0; s < seconds; ++s) {
            for (size_t i = 0; i < second.size(); ++i)
                second[i] =
                    0.5f * static_cast<float>(std::sin(2 * M_PI * (220 + s) * (i / 2) / 44100.0));
            sf_writef_float(file, second.data(), 44100);
        }
        sf_close(file);
        SF_INFO readInfo{};
        SNDFILE* check = sf_open(sound.path.c_str(), SFM_READ, &readInfo);
        sound.bytes = readInfo.frames * readInfo.channels * 2;
        sf_close(check);
        return sound;
    }
};

Sounds& TheSounds() {
    static Sounds sounds;
    return sounds;
}

// A FIFO as the output device, drained by a thread of its own that counts the bytes and
// stamps the first that arrive after Arm().
class FifoDevice {
public:
    FifoDevice() {
        path_ = (TheSounds().dir / ("device-" + std::to_string(counter_++) + ".fifo")).string();
        mkfifo(path_.c_str(), 0600);
        readFd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        // A writer of our own keeps the FIFO from reporting an end between two players.
        keepFd_ = open(path_.c_str(), O_WRONLY);
        reader_ = std::thread([this] { Drain(); });
    }
    ~FifoDevice() {
        stop_ = true;
        reader_.join();
        close(keepFd_);
        close(readFd_);
        unlink(path_.c_str());
    }

    std::string AlsaName() const { return "file:FILE=" + path_ + ",FORMAT=raw"; }

    void Arm() {
        first_ = 0;
        bytes_ = 0;
    }
    // Waits until `bytes` have come since Arm(); returns when the first of them came.
    std::int64_t WaitFor(std::int64_t bytes) {
        const std::int64_t deadline = NowNs() + 60'000'000'000;
        while (bytes_ < bytes && NowNs() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return first_;
    }
    // Waits until nothing is left in the pipe.
    void WaitEmpty() {
        int pending = 1;
        while (ioctl(readFd_, FIONREAD, &pending) == 0 && pending > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    void Drain() {
        std::vector<char> buffer(1 << 16);
        pollfd p{readFd_, POLLIN, 0};
        while (!stop_) {
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(readFd_, buffer.data(), buffer.size());
            if (n <= 0)
                continue;
            if (first_ == 0)
                first_ = NowNs();
            bytes_ += n;
        }
    }

    static inline int counter_ = 0;
    std::string path_;
    int readFd_ = -1;
    int keepFd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> first_{0};
    std::atomic<std::int64_t> bytes_{0};
};

struct Answer {
    std::int64_t result = -1;
    std::int64_t ns = 0;
    std::int64_t start = 0;
};

std::int64_t Field(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return -1;
    size_t p = at + name.size() + 3;
    if (json[p] == '"')
        ++p;
    return std::strtoll(json.c_str() + p, nullptr, 10);
}

// node running the driver with the addon, its output device given by AUDIODEV.
class NodeChild {
public:
    explicit NodeChild(const std::string& audioDevice) {
        int in[2];
        int answers[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, answers[1], 3);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "AUDIODEV=", 9) != 0)
                env.emplace_back(*e);
        env.push_back("AUDIODEV=" + audioDevice);
        env.push_back(std::string("TONEKIT_ADDON=") + TONEKIT_ADDON);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {TONEKIT_NODE, TONEKIT_DRIVER, nullptr};
        if (posix_spawn(&pid_, TONEKIT_NODE, &actions, nullptr, const_cast<char**>(argv),
                        envp.data()) != 0)
            throw std::runtime_error("cannot start node");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(answers[1]);
        requests_ = in[1];
        answers_ = fdopen(answers[0], "r");
    }
    ~NodeChild() {
        close(requests_);
        fclose(answers_);
        waitpid(pid_, nullptr, 0);
    }

    Answer Set(const std::string& path) {
        return Ask("{\"op\":\"set\",\"path\":\"" + path + "\"}");
    }
    Answer Play() { return Ask("{\"op\":\"play\"}"); }

    // Resident memory and its peak, in bytes; ResetPeak() makes the peak the present size.
    std::int64_t Status(const char* field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                return std::strtoll(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
        return -1;
    }
    void ResetPeak() const {
        std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
    }

private:
    Answer Ask(const std::string& request) {
        const std::string line = request + "\n";
        if (write(requests_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("node went away");
        char buffer[512];
        if (!fgets(buffer, sizeof buffer, answers_))
            throw std::runtime_error("node went away");
        return {Field(buffer, "result"), Field(buffer, "ns"), Field(buffer, "start")};
    }

    pid_t pid_ = 0;
    int requests_ = -1;
    FILE* answers_ = nullptr;
};

void BM_SetAudioFile_ThreeMinuteMp3(benchmark::State& state) {
    const Sound& sound = TheSounds().longMp3;
    NodeChild node("null");
    node.Set(sound.path);
    for (auto _ : state) {
        const Answer answer = node.Set(sound.path);
        if (answer.result != 1)
            state.SkipWithError("setAudioFile failed");
        state.SetIterationTime(answer.ns / 1e9);
    }
}
BENCHMARK(BM_SetAudioFile_ThreeMinuteMp3)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// One play per iteration; `measure` picks what the iteration's time is.
template <typename Measure>
void PlayRounds(benchmark::State& state, const Sound& sound, Measure measure) {
    FifoDevice device;
    NodeChild node(device.AlsaName());
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        device.Arm();
        node.Set(sound.path);
        node.Play();
        device.WaitFor(sound.bytes);
    }
    for (auto _ : state) {
        device.WaitEmpty();
        if (node.Set(sound.path).result != 1)
            state.SkipWithError("setAudioFile failed");
        device.Arm();
        const Answer answer = node.Play();
        const std::int64_t first = device.WaitFor(sound.bytes);
        if (answer.result != 1 || first == 0)
            state.SkipWithError("nothing played");
        state.SetIterationTime(measure(answer, first) / 1e9);
    }
}

void BM_PlayAudio_Returns(benchmark::State& state) {
    PlayRounds(state, TheSounds().shortWav, [](const Answer& a, std::int64_t) { return a.ns; });
}
BENCHMARK(BM_PlayAudio_Returns)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_FirstFrame_Tonekit_Wav(benchmark::State& state) {
    PlayRounds(state, TheSounds().shortWav,
               [](const Answer& a, std::int64_t first) { return first - a.start; });
}
BENCHMARK(BM_FirstFrame_Tonekit_Wav)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_FirstFrame_Tonekit_ThreeMinuteMp3(benchmark::State& state) {
    PlayRounds(state, TheSounds().longMp3,
               [](const Answer& a, std::int64_t first) { return first - a.start; });
}
BENCHMARK(BM_FirstFrame_Tonekit_ThreeMinuteMp3)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// aplay started as a new process for each play of the same WAV, to the same kind of device.
void BM_FirstFrame_AplayProcess_Wav(benchmark::State& state) {
    const Sound& sound = TheSounds().shortWav;
    FifoDevice device;
    const std::string deviceArg = device.AlsaName();
    const char* argv[] = {"aplay", "-q", "-D", deviceArg.c_str(), sound.path.c_str(), nullptr};
    for (auto _ : state) {
        device.WaitEmpty();
        device.Arm();
        const std::int64_t start = NowNs();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "aplay", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot start aplay");
            break;
        }
        const std::int64_t first = device.WaitFor(sound.bytes);
        int status = 0;
        waitpid(pid, &status, 0);
        if (first == 0 || status != 0)
            state.SkipWithError("aplay played nothing");
        state.SetIterationTime((first - start) / 1e9);
    }
}
BENCHMARK(BM_FirstFrame_AplayProcess_Wav)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Resident memory of the node process before the open and at its peak while the whole
// three-minute MP3 plays through.
void BM_ResidentMemory_PlayingThreeMinuteMp3(benchmark::State& state) {
    const Sound& sound = TheSounds().longMp3;
    FifoDevice device;
    NodeChild node(device.AlsaName());
    node.Set(TheSounds().shortWav.path); // the engine and the libraries are loaded and warm
    node.Play();
    device.WaitFor(TheSounds().shortWav.bytes);
    device.WaitEmpty();
    std::int64_t added = 0;
    for (auto _ : state) {
        const std::int64_t before = node.Status("VmRSS:");
        node.ResetPeak();
        device.Arm();
        node.Set(sound.path);
        node.Play();
        device.WaitFor(sound.bytes);
        added = node.Status("VmHWM:") - before;
    }
    state.counters["added_MB"] = added / 1048576.0;
}
BENCHMARK(BM_ResidentMemory_PlayingThreeMinuteMp3)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
