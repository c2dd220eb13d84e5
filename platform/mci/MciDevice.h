#pragma once
// One open device: a sound file, checked and measured when it is opened, and the playback
// that plays a stretch of it to the output device. Every call comes from the thread that
// sends commands; playing goes on in the playback's own thread.

#include "platform/mci/Mci.h"
#include "platform/mci/MciPlayback.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

class MciDevice {
public:
    enum class Mode { Stopped, Playing, Paused };

    // Opens and checks the file; the output device is opened when playing starts.
    static MCIERROR Open(const std::string& fileName, std::unique_ptr<MciDevice>& device);
    ~MciDevice();
    MciDevice(const MciDevice&) = delete;
    MciDevice& operator=(const MciDevice&) = delete;

    std::int64_t LengthFrames() const { return FInfo.frames; }
    int SampleRate() const { return FInfo.samplerate; }
    std::int64_t PositionFrames() const;
    Mode CurrentMode() const;

    // Plays the frames [from, to); returns once the output device has answered.
    MCIERROR Play(std::int64_t from, std::int64_t to);
    void Stop();
    void Pause();
    MCIERROR Resume();
    // Asks a playing thread to stop and waits for it until the deadline at most; one that
    // does not end by then is left to end on its own.
    void HaltBy(MciPlayback::Clock::time_point deadline);

private:
    MciDevice(std::string fileName, SoundFile file, const SF_INFO& info);
    void Halt();

    std::string FFileName;
    SoundFile FFile; // null while a playback holds it, or once one was left behind with it
    SF_INFO FInfo;
    std::shared_ptr<MciPlayback> FPlayback;
    std::int64_t FPosition = 0;
    std::int64_t FEnd = 0;
    bool FPaused = false;
};
