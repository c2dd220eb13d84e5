/*
 * Opens sound files and passes the one sndfile handle back and forth between the device and the
 * playback that reads from it. Play, Stop and Pause first go through HaltBy, which ends a running
 * playback, takes the handle back if the thread ended in time and notes the position. Resume is a
 * Play from that position to the end set before.
 */
#include "platform/mci/MciDevice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

bool IsReadableFile(const std::string& fileName) {
    struct stat st {};
    return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(fileName.c_str(), R_OK) == 0;
}

MCIERROR OpenSoundFile(const std::string& fileName, SoundFile& file, SF_INFO& info) {
    if (!IsReadableFile(fileName))
        return MCIERR_FILE_NOT_FOUND;
    info = SF_INFO{};
    file.reset(sf_open(fileName.c_str(), SFM_READ, &info));
    if (!file)
        return MCIERR_INVALID_FILE;
    // The sample rate is a divisor in the conversions to milliseconds, so it must be above zero; a
    // sound of no frames is accepted.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        file.reset();
        return MCIERR_INVALID_FILE;
    }
    // Decoders that produce floats may overshoot full scale; clip rather than wrap around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return 0;
}

} // namespace

MCIERROR MciDevice::Open(const std::string& fileName, std::unique_ptr<MciDevice>& device) {
    SoundFile file;
    SF_INFO info{};
    if (MCIERROR error = OpenSoundFile(fileName, file, info))
        return error;
    device.reset(new MciDevice(fileName, std::move(file), info));
    return 0;
}

MciDevice::MciDevice(std::string fileName, SoundFile file, const SF_INFO& info)
    : FFileName(std::move(fileName)), FFile(std::move(file)), FInfo(info) {}

MciDevice::~MciDevice() {
    Halt();
}

std::int64_t MciDevice::PositionFrames() const {
    return FPlayback ? FPlayback->Position() : FPosition;
}

MciDevice::Mode MciDevice::CurrentMode() const {
    // Looked at first, because pausing drops the playback and the device would otherwise read as
    // stopped.
    if (FPaused)
        return Mode::Paused;
    return FPlayback && !FPlayback->Ended() ? Mode::Playing : Mode::Stopped;
}

MCIERROR MciDevice::Play(std::int64_t from, std::int64_t to) {
    Halt();
    FPaused = false;
    // Set only after Halt, which stores the old playback's position in FPosition and would
    // overwrite the new start.
    FPosition = from;
    FEnd = to;
    if (!FFile) {
        // The last playback was left behind with the handle: read the file anew.
        SF_INFO info{};
        if (MCIERROR error = OpenSoundFile(FFileName, FFile, info))
            return error;
    }
    if (sf_seek(FFile.get(), from, SEEK_SET) < 0)
        return MCIERR_OUTOFRANGE;
    const MCIERROR error = MciPlayback::Start(FFile, FInfo, from, to, FPlayback);
    if (error)
        Halt(); // the thread has ended; take the handle back
    return error;
}

void MciDevice::Stop() {
    Halt();
    FPaused = false;
}

void MciDevice::Pause() {
    if (CurrentMode() != Mode::Playing)
        return;
    Halt();
    FPaused = true;
}

MCIERROR MciDevice::Resume() {
    if (!FPaused)
        return 0;
    return Play(FPosition, FEnd);
}

void MciDevice::Halt() {
    HaltBy(MciPlayback::Clock::now() + MciPlayback::HaltBound);
}

void MciDevice::HaltBy(MciPlayback::Clock::time_point deadline) {
    if (!FPlayback)
        return;
    FPlayback->RequestHalt();
    // If the deadline passes first, FFile stays null, and the next Play opens the file again by
    // its name.
    if (FPlayback->WaitEnded(deadline))
        FFile = FPlayback->TakeFile();
    FPosition = FPlayback->Position();
    FPlayback.reset();
}
