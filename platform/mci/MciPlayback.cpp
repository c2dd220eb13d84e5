#include "platform/mci/MciPlayback.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// alsa/error.h declares this outside its extern "C" block; bind to the C symbol by name.
extern "C" snd_local_error_handler_t
SetLocalAlsaErrorHandler(snd_local_error_handler_t handler) __asm__("snd_lib_error_set_local");

namespace {

// Short enough that stop and pause take effect at once, long enough to ride out a busy moment.
constexpr unsigned LatencyMicroseconds = 100000;
// How long play waits for the device to open before it counts the sound as starting.
constexpr std::chrono::milliseconds StartBound{200};

const char* OutputDeviceName() {
    const char* name = std::getenv("AUDIODEV");
    return name && *name ? name : "default";
}

// ALSA reports its failures on standard error; ours go back as error numbers instead. Set
// for the playing thread alone, so what the rest of the process sees stays as it was.
void SilentAlsaError(const char*, int, const char*, int, const char*, va_list) {}

// Signals meant for the host go to its own threads; a broken pipe to a file device becomes
// an error of the write instead of ending the process.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &FPrevious);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t FPrevious;
};

} // namespace

MCIERROR MciPlayback::Start(SoundFile& file, const SF_INFO& info, std::int64_t from,
                            std::int64_t to, std::shared_ptr<MciPlayback>& playback) {
    auto created = std::make_shared<MciPlayback>(std::move(file), info, from, to);
    playback = created;
    if (created->FWakeFd < 0) {
        created->Enter(Stage::Ended, MCIERR_OUT_OF_MEMORY);
        return MCIERR_OUT_OF_MEMORY;
    }
    created->FDeviceName = OutputDeviceName();
    try {
        AllSignalsBlocked blocked;
        // The thread keeps the playback alive for as long as it runs.
        std::thread(&MciPlayback::Run, created).detach();
    } catch (const std::exception&) {
        // No thread (no resources for one, or no memory for its start): nothing plays.
        created->Enter(Stage::Ended, MCIERR_OUT_OF_MEMORY);
        return MCIERR_OUT_OF_MEMORY;
    }
    std::unique_lock<std::mutex> lock(created->FLock);
    created->FChanged.wait_for(lock, StartBound, [&] { return created->FStage != Stage::Opening; });
    return created->FOpenError;
}

MciPlayback::MciPlayback(SoundFile file, const SF_INFO& info, std::int64_t from, std::int64_t to)
    : FFile(std::move(file)), FInfo(info), FFrom(from), FEnd(to),
      FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), FPosition(from) {}

MciPlayback::~MciPlayback() {
    if (FWakeFd >= 0)
        close(FWakeFd);
}

void MciPlayback::RequestHalt() {
    FHalt = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(FWakeFd, &one, sizeof one);
}

bool MciPlayback::WaitEnded(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_until(lock, deadline, [this] { return FStage == Stage::Ended; });
}

bool MciPlayback::Ended() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FStage == Stage::Ended;
}

SoundFile MciPlayback::TakeFile() {
    return Ended() ? std::move(FFile) : SoundFile();
}

void MciPlayback::Enter(Stage stage, MCIERROR error) {
    std::lock_guard<std::mutex> lock(FLock);
    FStage = stage;
    if (error)
        FOpenError = error;
    FChanged.notify_all();
}

MCIERROR MciPlayback::OpenOutput() {
    if (snd_pcm_open(&FPcm, FDeviceName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        FPcm = nullptr;
        return MCIERR_HARDWARE;
    }
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_set_params(FPcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(FInfo.channels),
                           static_cast<unsigned>(FInfo.samplerate), 1, LatencyMicroseconds) < 0 ||
        snd_pcm_get_params(FPcm, &bufferSize, &period) < 0 || period == 0) {
        snd_pcm_close(FPcm);
        FPcm = nullptr;
        return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    }
    FPeriod = static_cast<std::int64_t>(period);
    return 0;
}

void MciPlayback::Run() {
    SetLocalAlsaErrorHandler(SilentAlsaError);
    if (const MCIERROR error = OpenOutput()) {
        Enter(Stage::Ended, error);
        return;
    }
    Enter(Stage::Running);

    std::int64_t cursor = FFrom; // the next frame to decode
    bool failed = false;
    {
        // Freed before the end is announced: once it is, the thread only returns.
        std::vector<short> buffer(static_cast<size_t>(FPeriod * FInfo.channels));
        while (!FHalt && !failed && cursor < FEnd) {
            const sf_count_t got =
                sf_readf_short(FFile.get(), buffer.data(), std::min(FPeriod, FEnd - cursor));
            if (got <= 0)
                break;
            cursor += WriteFrames(buffer.data(), got, failed);
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(FPcm, &delay) < 0)
                delay = 0;
            FPosition = std::max(FFrom, cursor - delay);
        }
    }
    if (FHalt || failed) {
        snd_pcm_drop(FPcm);
    } else {
        Drain();
        if (!FHalt)
            FPosition = cursor;
    }
    snd_pcm_close(FPcm);
    FPcm = nullptr;
    Enter(Stage::Ended);
}

std::int64_t MciPlayback::WriteFrames(const short* frames, std::int64_t count, bool& failed) {
    std::int64_t done = 0;
    while (done < count && !FHalt) {
        const snd_pcm_sframes_t written = snd_pcm_writei(
            FPcm, frames + done * FInfo.channels, static_cast<snd_pcm_uframes_t>(count - done));
        if (written == -EAGAIN || written == 0) {
            WaitForRoom();
        } else if (written < 0) {
            if (snd_pcm_recover(FPcm, static_cast<int>(written), 1) < 0) {
                failed = true;
                break;
            }
        } else {
            done += written;
        }
    }
    return done;
}

// Until the device takes frames again or stop wakes us. A period at most, for outputs whose
// descriptors never signal.
void MciPlayback::WaitForRoom() {
    const int count = std::max(snd_pcm_poll_descriptors_count(FPcm), 0);
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    const int filled =
        std::max(snd_pcm_poll_descriptors(FPcm, fds.data(), static_cast<unsigned>(count)), 0);
    fds[static_cast<size_t>(filled)] = {FWakeFd, POLLIN, 0};
    const auto periodMs = static_cast<int>(FPeriod * 1000 / FInfo.samplerate) + 1;
    poll(fds.data(), static_cast<nfds_t>(filled) + 1, periodMs);
}

// Lets what is queued play out, waking up to look at the device's state until it is done;
// a stream too short to have started is started here.
void MciPlayback::Drain() {
    if (snd_pcm_drain(FPcm) != -EAGAIN)
        return;
    while (!FHalt && snd_pcm_state(FPcm) == SND_PCM_STATE_DRAINING) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(FPcm, &delay) < 0)
            delay = 0;
        const auto ms = static_cast<int>(std::clamp<std::int64_t>(delay * 1000 / FInfo.samplerate,
                                                                  1, LatencyMicroseconds / 1000));
        pollfd wake{FWakeFd, POLLIN, 0};
        poll(&wake, 1, ms);
    }
    if (FHalt)
        snd_pcm_drop(FPcm);
}
