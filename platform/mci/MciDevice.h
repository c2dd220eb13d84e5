#pragma once
// One open device: a sound file that is decoded a piece at a time and the ALSA output it
// plays to. While it plays, a thread of its own decodes and writes; every other call comes
// from the thread that sends commands, and stops that thread before it touches the output.

#include "platform/mci/Mci.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MciDevice {
public:
    enum class Mode { Stopped, Playing, Paused };

    // Opens the file and the output device ("default", or the one AUDIODEV names).
    static MCIERROR Open(const std::string& fileName, std::unique_ptr<MciDevice>& device);
    ~MciDevice();
    MciDevice(const MciDevice&) = delete;
    MciDevice& operator=(const MciDevice&) = delete;

    std::int64_t LengthFrames() const { return info_.frames; }
    int SampleRate() const { return info_.samplerate; }
    std::int64_t PositionFrames() const { return position_; }
    Mode CurrentMode() const;

    // Plays the frames [from, to); returns once the thread runs.
    MCIERROR Play(std::int64_t from, std::int64_t to);
    void Stop();
    void Pause();
    MCIERROR Resume();

private:
    MciDevice(SNDFILE* file, const SF_INFO& info, snd_pcm_t* pcm, snd_pcm_uframes_t period);
    void Run(std::int64_t from);
    void Halt();

    SNDFILE* file_;
    SF_INFO info_;
    snd_pcm_t* pcm_;
    std::vector<short> buffer_; // one period of interleaved frames
    std::thread worker_;
    std::atomic<bool> halt_{false};
    std::atomic<bool> finished_{true};
    std::atomic<std::int64_t> position_{0}; // the frame being heard
    std::int64_t end_ = 0;
    bool paused_ = false;
};
