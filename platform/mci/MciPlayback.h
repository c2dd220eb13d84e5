#pragma once
// One run of a sound file's frames to the output device, on a thread of its own. The thread
// owns everything it touches: the decoder handle it was given, the ALSA output it opens and
// a wake-up descriptor. A caller that cannot wait for it (a device that stalls inside a
// blocking write) leaves it behind, and it ends and frees itself once the device lets go.

#include "platform/mci/Mci.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct SoundFileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileClose>;

class MciPlayback : public std::enable_shared_from_this<MciPlayback> {
public:
    using Clock = std::chrono::steady_clock;

    // How long stop, close and unload wait for a thread before they leave it behind.
    static constexpr std::chrono::milliseconds HaltBound{100};

    // Plays the frames [from, to) of `file`, positioned at `from`, to the output device
    // ("default", or the one AUDIODEV names). Returns the device's error once the thread
    // has opened it or failed to; a device that has not answered within the bound counts
    // as starting. The playback is handed out in every case, so the file can be taken back.
    // The file moves into the playback once that exists; a failure before leaves it where
    // it was.
    static MCIERROR Start(SoundFile& file, const SF_INFO& info, std::int64_t from, std::int64_t to,
                          std::shared_ptr<MciPlayback>& playback);

    MciPlayback(SoundFile file, const SF_INFO& info, std::int64_t from, std::int64_t to);
    ~MciPlayback();
    MciPlayback(const MciPlayback&) = delete;
    MciPlayback& operator=(const MciPlayback&) = delete;

    // Asks the thread to stop and wakes it; returns at once.
    void RequestHalt();
    // True once the thread has ended, waiting for that until the deadline at most.
    bool WaitEnded(Clock::time_point deadline);
    bool Ended() const;
    // The decoder handle, once the thread has ended.
    SoundFile TakeFile();
    // The frame being heard; where playing stopped once the thread has ended.
    std::int64_t Position() const { return FPosition; }

private:
    enum class Stage { Opening, Running, Ended };

    void Run();
    MCIERROR OpenOutput();
    std::int64_t WriteFrames(const short* frames, std::int64_t count, bool& failed);
    void WaitForRoom();
    void Drain();
    void Enter(Stage stage, MCIERROR error = 0);

    SoundFile FFile;
    const SF_INFO FInfo;
    const std::int64_t FFrom;
    const std::int64_t FEnd;
    const int FWakeFd;
    std::string FDeviceName;
    snd_pcm_t* FPcm = nullptr; // the thread's alone
    std::int64_t FPeriod = 0;
    std::atomic<bool> FHalt{false};
    std::atomic<std::int64_t> FPosition;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    Stage FStage = Stage::Opening;
    MCIERROR FOpenError = 0;
};
