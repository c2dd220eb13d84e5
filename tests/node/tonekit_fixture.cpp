// Makes the sounds the addon tests play, and decodes a sound the way the media library does,
// so that a test can compare what reached the output device with what the file holds.
//   tonekit_fixture tone <file.wav|file.mp3> <seconds> <hertz>
//   tonekit_fixture decode <sound file> <raw output: interleaved signed 16-bit, native order>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

int WriteTone(const std::string& path, double seconds, double hertz) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = EndsWith(path, ".mp3") ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                                         : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return 1;
    }
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> samples(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        const float value = 0.5f * static_cast<float>(std::sin(2 * M_PI * hertz * i / kRate));
        samples[i * kChannels] = value;
        samples[i * kChannels + 1] = -value; // the channels differ, so a swap would show
    }
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return 0;
}

int Decode(const std::string& path, const std::string& rawPath) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return 1;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    FILE* out = std::fopen(rawPath.c_str(), "wb");
    if (!out) {
        sf_close(file);
        return 1;
    }
    std::vector<short> buffer(4096 * info.channels);
    sf_count_t got = 0;
    while ((got = sf_readf_short(file, buffer.data(), 4096)) > 0)
        std::fwrite(buffer.data(), sizeof(short) * info.channels, static_cast<size_t>(got), out);
    std::fclose(out);
    sf_close(file);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "tone") == 0)
        return WriteTone(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return Decode(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s tone FILE SECONDS HERTZ | decode FILE RAW\n", argv[0]);
    return 2;
}
