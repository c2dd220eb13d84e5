#include "platform/mci/MciDevice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace {

// Short enough that stop and pause take effect at once, long enough to ride out a busy moment.
constexpr unsigned kLatencyMicroseconds = 100000;

const char* OutputDeviceName() {
    const char* name = std::getenv("AUDIODEV");
    return name && *name ? name : "default";
}

bool IsReadableFile(const std::string& fileName) {
    struct stat st {};
    return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(fileName.c_str(), R_OK) == 0;
}

} // namespace

MCIERROR MciDevice::Open(const std::string& fileName, std::unique_ptr<MciDevice>& device) {
    if (!IsReadableFile(fileName))
        return MCIERR_FILE_NOT_FOUND;
    SF_INFO info{};
    SNDFILE* file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        return MCIERR_INVALID_FILE;
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        return MCIERR_INVALID_FILE;
    }
    // Decoders that produce floats may overshoot full scale; clip rather than wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, OutputDeviceName(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        sf_close(file);
        return MCIERR_HARDWARE;
    }
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(info.channels),
                           static_cast<unsigned>(info.samplerate), 1, kLatencyMicroseconds) < 0 ||
        snd_pcm_get_params(pcm, &bufferSize, &period) < 0 || period == 0) {
        snd_pcm_close(pcm);
        sf_close(file);
        return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    }
    device.reset(new MciDevice(file, info, pcm, period));
    return 0;
}

MciDevice::MciDevice(SNDFILE* file, const SF_INFO& info, snd_pcm_t* pcm, snd_pcm_uframes_t period)
    : file_(file), info_(info), pcm_(pcm), buffer_(period * info.channels) {}

MciDevice::~MciDevice() {
    Halt();
    snd_pcm_close(pcm_);
    sf_close(file_);
}

MciDevice::Mode MciDevice::CurrentMode() const {
    if (paused_)
        return Mode::Paused;
    return finished_ ? Mode::Stopped : Mode::Playing;
}

MCIERROR MciDevice::Play(std::int64_t from, std::int64_t to) {
    Halt();
    paused_ = false;
    position_ = from;
    end_ = to;
    if (sf_seek(file_, from, SEEK_SET) < 0)
        return MCIERR_OUTOFRANGE;
    if (snd_pcm_prepare(pcm_) < 0)
        return MCIERR_HARDWARE;
    halt_ = false;
    finished_ = false;
    try {
        worker_ = std::thread(&MciDevice::Run, this, from);
    } catch (const std::system_error&) {
        finished_ = true;
        return MCIERR_OUT_OF_MEMORY;
    }
    return 0;
}

void MciDevice::Stop() {
    Halt();
    paused_ = false;
}

void MciDevice::Pause() {
    if (CurrentMode() != Mode::Playing)
        return;
    Halt();
    paused_ = true;
}

MCIERROR MciDevice::Resume() {
    if (!paused_)
        return 0;
    return Play(position_, end_);
}

void MciDevice::Halt() {
    if (!worker_.joinable())
        return;
    halt_ = true;
    worker_.join();
}

void MciDevice::Run(std::int64_t from) {
    const int channels = info_.channels;
    const auto period = static_cast<std::int64_t>(buffer_.size() / channels);
    std::int64_t cursor = from; // the next frame to decode
    bool failed = false;
    while (!halt_ && !failed && cursor < end_) {
        const sf_count_t got =
            sf_readf_short(file_, buffer_.data(), std::min(period, end_ - cursor));
        if (got <= 0)
            break;
        sf_count_t done = 0;
        while (done < got && !halt_) {
            snd_pcm_sframes_t written =
                snd_pcm_writei(pcm_, buffer_.data() + done * channels, got - done);
            if (written < 0 && snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
                failed = true;
                break;
            }
            done += std::max<snd_pcm_sframes_t>(written, 0);
        }
        cursor += done;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0)
            delay = 0;
        position_ = std::max(from, cursor - delay);
    }
    if (halt_) {
        snd_pcm_drop(pcm_);
    } else {
        // Let what is queued play out; a stream too short to have started is started here.
        snd_pcm_drain(pcm_);
        position_ = cursor;
    }
    finished_ = true;
}
