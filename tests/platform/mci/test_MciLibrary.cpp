/*
 * Drives the MCI library through its command strings and checks the error numbers, the replies and
 * the samples that reach ALSA. The fixture writes sound files to a temporary folder, and AUDIODEV
 * chooses the output: a null device, a name that doesn't exist, or ALSA's file device writing to a
 * file or a FIFO. Playing goes on in a thread of the library, so a test waits for the stopped mode
 * before it compares the recording with what libsndfile decodes by itself. Open devices outlive a
 * single command, so each fixture test ends by closing them all.
 */
#include "platform/mci/Mci.h"
#include "tests/platform/mci/AllocationFailure.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times in the tests follow from this rate: 1000 ms is 44100 frames, and the two-second tone is
// 2000 ms or 88200 frames.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A temporary folder with a two-second tone as WAV and MP3, and the bad files beside them.
class MciTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mci-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own buffer, and pattern
        // holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        wav_ = WriteTone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        mp3_ = WriteTone("tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
        // The default for tests that don't care about the output; others set AUDIODEV again before
        // they play.
        setenv("AUDIODEV", "null", 1);
    }
    void TearDown() override {
        // A failed assertion can leave a device open, and its alias would then get in the way of
        // the next test. The devices are closed before their files are deleted, and the answer
        // doesn't matter here.
        Send("close all");
        unsetenv("AUDIODEV");
        fs::remove_all(dir_);
    }

    std::string WriteTone(const std::string& name, int format) {
        const std::string path = (dir_ / name).string();
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(2 * kRate * kChannels);
        // i / 2 is an integer division: samples 0 and 1 both belong to frame 0, so the two
        // channels carry the same 440 Hz tone.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (i / 2) / kRate));
        // The count is in frames, not samples: 88200 frames from 176400 interleaved values.
        sf_writef_float(file, samples.data(), 2 * kRate);
        sf_close(file);
        return path;
    }

    // A sound of the given format with a tone of its own in each channel, so that a swapped
    // or lost channel shows in the samples.
    std::string WriteSound(const std::string& name, int format, int channels, int rate,
                           sf_count_t frames) {
        const std::string path = (dir_ / name).string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
        // The path is returned even when the file could not be created, so the caller goes on and
        // fails at its own checks.
        if (!file)
            return path;
        // The mask leaves the container type without the encoding bits. A constant bit rate lets a
        // decoder estimate the length from the size of the file once the info frame is gone.
        if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
            int mode = SF_BITRATE_MODE_CONSTANT;
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        std::vector<float> samples(static_cast<size_t>(frames * channels));
        // Channel c gets 220 + 110 * c Hz, so six channels run from 220 to 770 Hz. With no frames
        // the loop does nothing and an empty sound is written.
        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] =
                    0.6f * static_cast<float>(std::sin(2 * M_PI * (220 + 110 * c) * i / rate));
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
        return path;
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is used.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static MCIERROR Send(const std::string& command, std::string* reply = nullptr) {
        // The filler shows whether a reply was written at all: a test that expects an empty reply
        // would get "untouched" instead.
        char buffer[256] = "untouched";
        // c_str() hands over a C string, so whatever follows an embedded NUL in the command is not
        // seen by the library.
        const MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, 0);
        if (reply)
            *reply = buffer;
        return error;
    }

    static std::string Reply(const std::string& command) {
        std::string reply;
        // Not fatal, since the function returns a value; after a failure the caller compares
        // whatever the buffer held.
        EXPECT_EQ(Send(command, &reply), 0u) << command;
        return reply;
    }

    // Playback to the null device takes no time of its own; wait for the thread to end.
    static void WaitUntilStopped(const std::string& alias) {
        // Polls up to 1000 times, 10 ms apart, so a playback that never ends fails after about ten
        // seconds instead of hanging the test.
        for (int i = 0; i < 1000 && Reply("status " + alias + " mode") == "playing"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_EQ(Reply("status " + alias + " mode"), "stopped");
    }

    fs::path dir_;
    std::string wav_;
    std::string mp3_;
};

// Also asserts that the number has a text, so it suits only numbers the library is expected to
// know.
std::string ErrorText(MCIERROR error) {
    char text[256] = {};
    EXPECT_TRUE(mciGetErrorStringA(error, text, sizeof text)) << error;
    return text;
}

TEST_F(MciTest, RejectedCommands_AnswerWindowsErrorNumbersWithTexts) {
    const std::string folder = dir_.string();
    const std::string empty = WriteBytes("empty.mp3", "");
    const std::string text = WriteBytes("text.mp3", "This is a note, not a sound.\n");
    std::ifstream in(mp3_, std::ios::binary);
    const std::string mp3Bytes((std::istreambuf_iterator<char>(in)), {});
    // Begins like a real MP3 but stops after 200 bytes, and must be refused as an invalid file,
    // not as a missing one.
    const std::string truncated = WriteBytes("truncated.mp3", mp3Bytes.substr(0, 200));
    // Far beyond the path length Linux accepts, so the system refuses the name itself; the answer
    // must still be that the file was not found.
    const std::string longPath = "/" + std::string(64 * 1024, 'a') + ".wav";
    // Many cases address this device, and TONE must collide with it, because aliases ignore letter
    // case.
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);

    // The ranges sit at the edges of the 2000 ms tone: "to 2001" is one past its end, and 1500 to
    // 500 runs backwards.
    const struct {
        std::string command;
        MCIERROR error;
    } cases[] = {
        {"", MCIERR_MISSING_COMMAND_STRING},
        {"   ", MCIERR_MISSING_COMMAND_STRING},
        {"dance tone", MCIERR_UNRECOGNIZED_COMMAND},
        {"open", MCIERR_MISSING_DEVICE_NAME},
        {"open \"" + (dir_ / "missing.wav").string() + "\" alias a", MCIERR_FILE_NOT_FOUND},
        {"open \"" + folder + "\" alias a", MCIERR_FILE_NOT_FOUND},
        {"open \"" + longPath + "\" alias a", MCIERR_FILE_NOT_FOUND},
        {"open \"" + empty + "\" alias a", MCIERR_INVALID_FILE},
        {"open \"" + text + "\" alias a", MCIERR_INVALID_FILE},
        {"open \"" + truncated + "\" alias a", MCIERR_INVALID_FILE},
        {"open \"" + wav_ + "\" type sequencer alias a", MCIERR_INVALID_DEVICE_NAME},
        {"open \"" + wav_ + "\" alias a shareable", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open \"" + wav_ + "\" alias", MCIERR_MISSING_PARAMETER},
        {"open \"" + wav_ + " alias a", MCIERR_NO_CLOSING_QUOTE},
        {"open \"" + wav_ + "\" alias TONE", MCIERR_DUPLICATE_ALIAS},
        {"open \"" + wav_ + "\" alias b alias c", MCIERR_DUPLICATE_FLAGS},
        {"play nosuch", MCIERR_INVALID_DEVICE_NAME},
        {"play  from 0 to 0", MCIERR_INVALID_DEVICE_NAME},
        {"status nosuch length", MCIERR_INVALID_DEVICE_NAME},
        {"close nosuch", MCIERR_INVALID_DEVICE_NAME},
        {"close", MCIERR_MISSING_DEVICE_NAME},
        {"set tone time format frames", MCIERR_BAD_TIME_FORMAT},
        {"set tone volume 5", MCIERR_UNRECOGNIZED_KEYWORD},
        {"status tone", MCIERR_MISSING_PARAMETER},
        {"status tone volume", MCIERR_UNRECOGNIZED_KEYWORD},
        {"play tone from x", MCIERR_BAD_INTEGER},
        {"play tone from -5", MCIERR_BAD_INTEGER},
        {"play tone from 0 to 2001", MCIERR_OUTOFRANGE},
        {"play tone from 1500 to 500", MCIERR_OUTOFRANGE},
        {"play tone from 0 from 1", MCIERR_DUPLICATE_FLAGS},
        {"play tone sideways 1", MCIERR_UNRECOGNIZED_KEYWORD},
        {"play tone wait", MCIERR_UNRECOGNIZED_KEYWORD},
        {"stop tone now", MCIERR_UNRECOGNIZED_KEYWORD},
    };
    // The cases share one library state. A refused open must not leave its alias a behind, or a
    // later case with the same alias could be answered as a duplicate.
    for (const auto& c : cases) {
        // The message is cut to 120 characters because one command carries a 64 KiB path.
        EXPECT_EQ(Send(c.command), c.error) << c.command.substr(0, 120);
        EXPECT_FALSE(ErrorText(c.error).empty());
    }
}

TEST_F(MciTest, NoOutputDevice_OpensTheFile_AndPlayAnswersTheDeviceError) {
    // Opening and asking for the length need only the file. The missing output shows at play,
    // which must leave the mode and the position as they were.
    setenv("AUDIODEV", "nosuchdevice", 1);
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    EXPECT_EQ(Reply("status tone length"), "2000");
    EXPECT_EQ(Send("play tone"), MCIERR_HARDWARE);
    EXPECT_EQ(Reply("status tone mode"), "stopped");
    EXPECT_EQ(Reply("status tone position"), "0");

    // The same open device must play once the variable names a usable output, without being opened
    // again.
    setenv("AUDIODEV", "null", 1);
    EXPECT_EQ(Send("play tone"), 0u) << "the device is opened anew at every play";
    WaitUntilStopped("tone");
}

TEST(MciErrorText, KnownNumbersHaveTheirOwnText_UnknownOnesAnswerFalse) {
    const MCIERROR known[] = {
        MCIERR_UNRECOGNIZED_KEYWORD, MCIERR_UNRECOGNIZED_COMMAND,  MCIERR_HARDWARE,
        MCIERR_INVALID_DEVICE_NAME,  MCIERR_FILE_NOT_FOUND,        MCIERR_DUPLICATE_ALIAS,
        MCIERR_INVALID_FILE,         MCIERR_WAVE_OUTPUTSUNSUITABLE};
    std::vector<std::string> texts;
    for (MCIERROR error : known)
        texts.push_back(ErrorText(error));
    // std::unique compares neighbours only, so equal texts must first be brought together; it
    // returns the end when nothing was removed.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "texts must differ";

    char text[8] = "x";
    EXPECT_FALSE(mciGetErrorStringA(12345, text, sizeof text));
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
    EXPECT_EQ(std::string(text).size(), sizeof text - 1) << "cut to the buffer, with its NUL";
    // Without room even for the NUL, a known number answers false too.
    EXPECT_FALSE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, 0));
}

TEST_F(MciTest, Status_AnswersInTheCurrentTimeFormat) {
    for (const std::string& file : {wav_, mp3_}) {
        // The second round uses the same alias again, which works only because the close at the
        // end of the first one released it.
        ASSERT_EQ(Send("open \"" + file + "\" type mpegvideo alias tone"), 0u) << file;
        EXPECT_EQ(Reply("status tone mode"), "stopped");
        EXPECT_EQ(Reply("status tone position"), "0");
        EXPECT_EQ(Reply("set tone time format milliseconds"), "");
        EXPECT_EQ(Reply("status TONE length"), "2000") << "aliases ignore letter case";
        EXPECT_EQ(Reply("set tone time format samples"), "");
        // Must be exactly 88200 for the MP3 too, although it is coded in blocks of 1152 frames and
        // 88200 is not a multiple of that: the encoder's padding must not count.
        EXPECT_EQ(Reply("status tone length"), std::to_string(2 * kRate));
        EXPECT_EQ(Reply("close tone"), "");
    }
}

TEST_F(MciTest, ReplyLongerThanTheBuffer_IsRefused) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    // "2000" takes five bytes with its NUL, so four are one too few and the next buffer fits
    // exactly.
    char small[4] = "";
    EXPECT_EQ(mciSendStringA("status tone length", small, sizeof small, 0), MCIERR_PARAM_OVERFLOW);
    char fits[5] = "";
    EXPECT_EQ(mciSendStringA("status tone length", fits, sizeof fits, 0), 0u);
    EXPECT_STREQ(fits, "2000");
    // With no buffer at all the reply is dropped and the command still succeeds, unlike with a
    // buffer that is too small.
    EXPECT_EQ(mciSendStringA("status tone length", nullptr, 0, 0), 0u);
}

TEST_F(MciTest, FileNameWithoutAlias_IsTheDeviceName_AndBackslashesAreFolders) {
    // The name typed at open is the device's name from then on, so the backslashed spelling is
    // used for status and close as well.
    std::string windowsStyle = wav_;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    ASSERT_EQ(Send("open " + windowsStyle), 0u);
    EXPECT_EQ(Reply("status " + windowsStyle + " length"), "2000");
    EXPECT_EQ(Send("close " + windowsStyle), 0u);
    EXPECT_EQ(Send("status " + windowsStyle + " length"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, CloseAll_ClosesEveryDevice) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias one"), 0u);
    ASSERT_EQ(Send("open \"" + mp3_ + "\" alias two"), 0u);
    // One device is playing and the other is idle, so close all has to end a running playback as
    // well.
    ASSERT_EQ(Send("play one"), 0u);
    EXPECT_EQ(Send("close all"), 0u);
    EXPECT_EQ(Send("status one mode"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(Send("status two mode"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, StopPauseResume_OnAStoppedDevice_ChangeNothing) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    // Pausing here must not lead to the paused mode, and resuming must not start the sound.
    for (const char* command : {"stop tone", "pause tone", "resume tone"}) {
        EXPECT_EQ(Send(command), 0u) << command;
        EXPECT_EQ(Reply("status tone mode"), "stopped") << command;
    }
}

// The frames [first, end) as the decoder gives them after a seek to the first: an MP3
// decoder that starts mid-stream does not repeat the values of one that ran from the start.
std::vector<short> Decode(const std::string& path, sf_count_t first, sf_count_t end) {
    // libsndfile expects the info to be zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Values beyond full scale are clamped instead of wrapping round when they become 16-bit
    // samples. Results are compared exactly, so the conversion rule matters.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_seek(file, first, SEEK_SET);
    std::vector<short> samples((end - first) * info.channels);
    // The call returns the frames it really read, which can be fewer than asked for near the end.
    // Shrinking to that number lets callers compare the length as well as the values.
    samples.resize(sf_readf_short(file, samples.data(), end - first) * info.channels);
    sf_close(file);
    return samples;
}

std::vector<short> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> samples(bytes.size() / sizeof(short));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. A missing or empty recording thus comes back as no samples.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(short));
    return samples;
}

TEST_F(MciTest, PlayFromTo_WritesExactlyThoseFramesToTheDevice) {
    // The end frame is exclusive. At 44100 Hz, 500 to 1500 ms is frames 22050 up to 66150.
    const struct {
        std::string file;
        std::string play;
        int firstFrame;
        int endFrame;
    } cases[] = {
        {wav_, "play tone", 0, 2 * kRate},
        {wav_, "play tone from 500 to 1500", kRate / 2, kRate * 3 / 2},
        {mp3_, "play tone from 0 to 2000", 0, 2 * kRate},
        {mp3_, "play tone from 1000", kRate, 2 * kRate},
    };
    for (const auto& c : cases) {
        const std::string out = (dir_ / "out.raw").string();
        // ALSA's file device writes the samples it receives to out.raw without a header, so they
        // can be compared directly.
        setenv("AUDIODEV", ("file:FILE=" + out + ",FORMAT=raw").c_str(), 1);
        ASSERT_EQ(Send("open \"" + c.file + "\" alias tone"), 0u);
        ASSERT_EQ(Send(c.play), 0u) << c.play;
        WaitUntilStopped("tone");
        // The position stops at the end of the range, not the end of the file: frame 66150 is
        // 66150 * 1000 / 44100 = 1500 ms.
        EXPECT_EQ(Reply("status tone position"), std::to_string(c.endFrame * 1000 / kRate));
        ASSERT_EQ(Send("close tone"), 0u);

        const std::vector<short> expected = Decode(c.file, c.firstFrame, c.endFrame);
        // Makes sure the reference itself is complete; otherwise a recording and a decode that
        // both fell short would count as equal.
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.endFrame - c.firstFrame) * kChannels);
        EXPECT_TRUE(ReadRaw(out) == expected) << c.file << ": " << c.play;
    }
}

// An MP3 as many tools write it: no ID3 tag at either end and no info frame ahead of the
// audio, so the decoder learns the length from the frames alone.
void MakeTagless(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Closed before the same path is opened again for writing.
    in.close();
    // An ID3v2 tag has a ten-byte header whose last four bytes give the size of the rest, seven
    // bits each: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so 267 bytes are removed.
    if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() > 10) {
        const size_t size = (size_t(bytes[6] & 0x7f) << 21) | (size_t(bytes[7] & 0x7f) << 14) |
                            (size_t(bytes[8] & 0x7f) << 7) | size_t(bytes[9] & 0x7f);
        bytes.erase(0, 10 + size);
    }
    // The older ID3v1 tag is a fixed block of 128 bytes at the very end.
    if (bytes.size() > 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0)
        bytes.resize(bytes.size() - 128);
    // The first frame carries "Xing" or "Info" when it describes the stream instead of sound.
    const size_t frameEnd = bytes.size() > 4 ? [&] {
        // Kilobits and sampling rates of MPEG-1 Layer III, by the index in the frame header; they
        // don't hold for other MPEG versions or layers.
        static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        static const int kRates[] = {44100, 48000, 32000};
        // The third header byte holds the bit rate index in its top four bits, then two bits for
        // the sampling rate and one for padding. 0x90 means 128 kbit/s at 44100 Hz, so the frame
        // is 144 * 128000 / 44100 = 417 bytes, and 0x92 makes it 418. The limits of 14 and 2 keep
        // reserved values inside the tables.
        const auto header = static_cast<unsigned char>(bytes[2]);
        const int kbps = kKbps[std::min(header >> 4, 14)];
        const int rate = kRates[std::min((header >> 2) & 3, 2)];
        return static_cast<size_t>(144 * kbps * 1000 / rate + ((header >> 1) & 1));
    }()
                                                 : 0;
    const std::string first = bytes.substr(0, frameEnd);
    // The whole frame goes, so the file starts at the next frame header. A first frame that holds
    // sound is kept.
    if (first.find("Xing") != std::string::npos || first.find("Info") != std::string::npos)
        bytes.erase(0, frameEnd);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(MciTest, OddAudioFiles_ReachTheDeviceSampleForSample) {
    const struct {
        const char* name;
        int format;
        int channels;
        int rate;
        sf_count_t frames;
    } cases[] = {
        {"mono-8-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 4000},
        {"96-khz-24-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000, 24000},
        {"32-bit-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 11025},
        {"six-channels.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 12000},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 22050},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 22050},
        {"tagless.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100},
        {"no-frames.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0},
        {"one-frame.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteSound(c.name, c.format, c.channels, c.rate, c.frames);
        const bool mp3 = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
        if (mp3)
            MakeTagless(file);
        const std::string out = (dir_ / (std::string(c.name) + ".raw")).string();
        setenv("AUDIODEV", ("file:FILE=" + out + ",FORMAT=raw").c_str(), 1);

        ASSERT_EQ(Send("open \"" + file + "\" alias odd"), 0u);
        // In samples the length and the position are frame counts, so nothing is lost by rounding
        // to milliseconds at the different rates.
        ASSERT_EQ(Send("set odd time format samples"), 0u);
        const std::int64_t length = std::stoll(Reply("status odd length"));
        // Outside MP3 the length must be exact, down to 0 and 1 for the two smallest files.
        if (!mp3) {
            EXPECT_EQ(length, c.frames);
        }
        ASSERT_EQ(Send("play odd"), 0u);
        WaitUntilStopped("odd");
        // A tagless MP3's length is the decoder's estimate; playing ends where decoding does.
        const std::vector<short> expected = Decode(file, 0, length);
        const auto decodedFrames = static_cast<std::int64_t>(expected.size()) / c.channels;
        // For an MP3 this holds by itself; its real bound is on the next line.
        EXPECT_EQ(decodedFrames, mp3 ? decodedFrames : length);
        // An MP3 must yield more than nine tenths of its estimate, so over 39690 frames if that is
        // 44100. For the others -1 lets even an empty file through.
        EXPECT_GT(decodedFrames, mp3 ? length * 9 / 10 : -1);
        EXPECT_EQ(Reply("status odd position"), std::to_string(decodedFrames));
        ASSERT_EQ(Send("close odd"), 0u);
        // Both sides are 16-bit samples with the file's own channel count, whatever its encoding:
        // 8-bit, 24-bit and float sounds have been converted by then, and all six channels must be
        // there in order.
        EXPECT_TRUE(ReadRaw(out) == expected);
    }
}

// A WAV header and data whose rate is 2^31 - 1 frames a second: a valid file that no output
// takes.
std::string WavWithRate(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    std::string bytes;
    // Appends the low bytes of the value, lowest first, as WAV wants them: 236 in four bytes is EC
    // 00 00 00.
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const std::uint32_t dataSize = frames * channels * 2;
    bytes += "RIFF";
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. With 100 mono frames that is 36 + 200 = 236.
    put(36 + dataSize, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    // Bytes per second. For one channel at 2147483647 Hz this is 4294967294, which still fits in
    // 32 bits.
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    bytes += "data";
    put(dataSize, 4);
    bytes += std::string(dataSize, '\x10');
    return bytes;
}

TEST_F(MciTest, RateTheDeviceRefuses_PlayAnswersAnError_AndNothingHangs) {
    const std::string file = WriteBytes("refused-rate.wav", WavWithRate(2147483647, 1, 100));
    ASSERT_EQ(Send("open \"" + file + "\" alias odd"), 0u);
    // The second round shows that a refused play leaves the device closed down properly: the same
    // error comes back, and not a busy or playing state.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Send("play odd"), MCIERR_WAVE_OUTPUTSUNSUITABLE) << round;
        EXPECT_EQ(Reply("status odd mode"), "stopped") << round;
    }
    // Another sound must still play while the refused one stays open.
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    EXPECT_EQ(Send("play tone"), 0u);
    WaitUntilStopped("tone");
}

// Unlike ErrorText this records no failure, so the caller can name the command that led to the
// number.
bool HasErrorText(MCIERROR error) {
    char text[256];
    return mciGetErrorStringA(error, text, sizeof text);
}

std::string Printable(const std::string& command) {
    // Keeps 64 KiB words out of the messages: "play " and the huge word print as the first 100
    // characters and "... (65541 bytes)".
    return command.size() > 100
               ? command.substr(0, 100) + "... (" + std::to_string(command.size()) + " bytes)"
               : command;
}

TEST_F(MciTest, HostileCommands_OnlyErrorNumbersComeBack) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    const std::string huge(64 * 1024, 'w');
    const std::string hugeNumber(64 * 1024, '9');
    const std::string quotedWav = "\"" + wav_ + "\"";
    // Built with a length, because a literal would end at the NUL. In the cases it cuts the
    // command short: "status tone length" still succeeds, and a command that begins with it counts
    // as empty.
    const std::string nul(1, '\0');
    // The numbers sit at integer limits. 4294967296 is 2^32 and must be out of range instead of
    // wrapping to 0, which would be a valid start; 18446744073709551616 is 2^64 and no longer
    // counts as an integer.
    const struct {
        std::string command;
        MCIERROR error;
    } cases[] = {
        {"\"\"", MCIERR_UNRECOGNIZED_COMMAND},
        {"\t\t", MCIERR_MISSING_COMMAND_STRING},
        {"open \"\"", MCIERR_INVALID_DEVICE_NAME},
        {"open \"\" alias x", MCIERR_FILE_NOT_FOUND},
        {"open " + quotedWav + " alias \"\"", MCIERR_INVALID_DEVICE_NAME},
        {"play \"\"", MCIERR_INVALID_DEVICE_NAME},
        {"status tone \"\"", MCIERR_UNRECOGNIZED_KEYWORD},
        {"\"", MCIERR_NO_CLOSING_QUOTE},
        {"open \"", MCIERR_NO_CLOSING_QUOTE},
        {"play tone from \"5", MCIERR_NO_CLOSING_QUOTE},
        {"open " + wav_ + "\" alias x", MCIERR_FILE_NOT_FOUND},
        {huge, MCIERR_UNRECOGNIZED_COMMAND},
        {"play " + huge, MCIERR_INVALID_DEVICE_NAME},
        {"open \"" + huge + "\" alias x", MCIERR_FILE_NOT_FOUND},
        {"open " + quotedWav + " alias x " + huge, MCIERR_UNRECOGNIZED_KEYWORD},
        {"play tone from " + hugeNumber, MCIERR_BAD_INTEGER},
        {"status tone length" + nul + " and more", 0},
        {"open" + nul + " " + quotedWav + " alias x", MCIERR_MISSING_DEVICE_NAME},
        {nul + "play tone", MCIERR_MISSING_COMMAND_STRING},
        {"open " + quotedWav + " alias x shareable", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open " + quotedWav + " alias x wait", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open " + quotedWav + " notify alias x", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open " + quotedWav + " type", MCIERR_MISSING_PARAMETER},
        {"play tone from 4294967296", MCIERR_OUTOFRANGE},
        {"play tone from 999999999999", MCIERR_OUTOFRANGE},
        {"play tone from 2147483648 to 2147483649", MCIERR_OUTOFRANGE},
        {"play tone to 18446744073709551616", MCIERR_BAD_INTEGER},
        {"play tone from 4294967296000000000000", MCIERR_BAD_INTEGER},
        {"status tone length length", MCIERR_UNRECOGNIZED_KEYWORD},
        {"set tone time format milliseconds extra", MCIERR_UNRECOGNIZED_KEYWORD},
        {"close all all", MCIERR_INVALID_DEVICE_NAME},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(c.command), c.error) << Printable(c.command);

    // Every three-word command from a vocabulary of keywords and hostile words: whatever it
    // does, the answer is a number the library has a text for, and a reply is a terminated
    // text inside the length it was given.
    const std::vector<std::string> words = {
        "open",  "close", "play", "stop", "pause", "status", "set",        "all",     "tone",
        "alias", "from",  "to",   "\"\"", "\"",    "-1",     "4294967296", quotedWav, huge};
    // The library is told of 16 bytes while the buffer has 32, so the second half shows any write
    // past the stated length.
    constexpr size_t kGiven = 16;
    // 18 words in three places make 5832 commands. They run in one library state, so devices
    // opened or closed by one command are met by those after it.
    for (const std::string& a : words)
        for (const std::string& b : words)
            for (const std::string& c : words) {
                const std::string command = a + " " + b + " " + c;
                char reply[kGiven * 2];
                std::memset(reply, 0x5a, sizeof reply);
                const MCIERROR error = mciSendStringA(command.c_str(), reply, kGiven, 0);
                // Fatal, so the first bad command ends the test instead of being followed by
                // thousands of messages.
                ASSERT_TRUE(error == 0 || HasErrorText(error))
                    << Printable(command) << " answered " << error;
                // The NUL is required within the first 16 bytes, and only after success; a failed
                // command need not leave a reply.
                ASSERT_TRUE(error != 0 || std::memchr(reply, '\0', kGiven)) << Printable(command);
                ASSERT_TRUE(std::all_of(reply + kGiven, reply + sizeof reply, [](char b) {
                    return b == 0x5a;
                })) << Printable(command);
            }
}

// Standard error of this process, caught in a file for as long as the object lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const fs::path& path) : path_(path) {
        // Text still in the buffer belongs to the old target, so it is written out before the
        // descriptor changes.
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 2 now refers to the file, so code that writes to it directly is caught as
        // well as stdio. The extra descriptor is no longer needed after that.
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() {
        // Flushed first, so that text written during the capture ends up in the file and not on
        // the restored stream.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string Text() const {
        // Without the flush, buffered text would be missing from the file. The file is read from
        // its start, so each call returns all that was written since the capture began.
        std::fflush(stderr);
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private:
    fs::path path_;
    int saved_ = -1;
};

TEST_F(MciTest, AlsaReports_OursStayQuiet_TheRestOfTheProcessKeepsItsOwn) {
    // snd_lib_error is a handler shared by the whole process. The library may keep its own calls
    // quiet, but the pointer must be the same again afterwards.
    const snd_lib_error_handler_t processHandler = snd_lib_error;
    CapturedStderr captured(dir_ / "stderr.txt");
    setenv("AUDIODEV", "nosuchdevice", 1);
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    EXPECT_EQ(Send("play tone"), MCIERR_HARDWARE);
    EXPECT_EQ(captured.Text(), "") << "the library's own ALSA calls report nothing";
    EXPECT_EQ(snd_lib_error, processHandler);

    snd_pcm_t* pcm = nullptr;
    // The same failing name, opened directly. The capture was empty until now, so text found in it
    // comes from this call.
    EXPECT_LT(snd_pcm_open(&pcm, "nosuchdevice", SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_NE(captured.Text().find("nosuchdevice"), std::string::npos)
        << "the process's own ALSA calls still report as before";
}

int OpenDescriptors() {
    // Listing the folder takes a descriptor of its own, which is counted each time and so cancels
    // out when two counts are compared.
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(MciTest, FailedAllocations_AnswerOutOfMemory_AndLeaveNoHandleOpen) {
    // The order matters: each command works on the device in the state the one before left it in.
    const std::string commands[] = {
        "open \"" + wav_ + "\" alias tone",
        "play tone",
        "status tone length",
        "close tone",
    };
    for (const std::string& command : commands) {
        const int before = OpenDescriptors();
        MCIERROR error = 0;
        int failing = 0;
        // Repeats the command with its first allocation failing, then its second, and so on until
        // it gets through. A command that makes three allocations fails three times and succeeds
        // on the fourth try.
        do {
            // After the increment, failing is the number of the allocation that fails, counted
            // from 1, as the messages give it.
            FailAllocationAfter(failing++);
            error = mciSendStringA(command.c_str(), nullptr, 0, 0);
            // Disarmed right away: a countdown still running after a success would hit the
            // allocations of the checks below.
            FailAllocationAfter(-1);
            if (error == 0)
                break;
            ASSERT_EQ(error, MCIERR_OUT_OF_MEMORY) << command << ", allocation " << failing;
            // A failed command must change nothing: a failed open or play gives back what it had
            // opened, and a failed close still has the file for the next try.
            ASSERT_EQ(OpenDescriptors(), before) << command << ", allocation " << failing;
        } while (failing < 1000);
        ASSERT_EQ(error, 0u) << command << " never got through";
        // One try that succeeded leaves failing at 1, which would mean that no failure was ever
        // tested.
        ASSERT_GT(failing, 1) << command << " allocated nothing to fail";
        // The next command's count starts from the descriptors open at that moment, and an output
        // closed halfway through would upset it.
        if (command == "play tone")
            WaitUntilStopped("tone");
    }
    EXPECT_EQ(Send("status tone mode"), MCIERR_INVALID_DEVICE_NAME);
}

// Descriptors of this process that name the given file.
int DescriptorsOn(const std::string& file) {
    // The links under /proc name resolved paths, so the file's path is resolved too before they
    // are compared.
    const fs::path target = fs::canonical(file);
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        if (fs::read_symlink(entry.path(), error) == target)
            ++count;
    return count;
}

// The file device on a FIFO that is held open and never read: once the pipe is full, the
// playing thread waits inside ALSA's write for as long as nobody reads.
class StalledFifo {
public:
    explicit StalledFifo(const fs::path& path) : path_(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Without O_NONBLOCK this open would wait for a writer. With a reader present, the library
        // can open the FIFO for writing and runs into a full pipe, not a missing reader.
        reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~StalledFifo() {
        close(reader_);
        unlink(path_.c_str());
    }
    StalledFifo(const StalledFifo&) = delete;
    StalledFifo& operator=(const StalledFifo&) = delete;

    std::string AlsaName() const { return "file:FILE=" + path_.string() + ",FORMAT=raw"; }

    // Until the pipe takes nothing more, as a writer of our own sees it: the kernel counts
    // a pipe full by its slots, not by the bytes in them.
    bool WaitFull() const {
        for (int i = 0; i < 3000; ++i) {
            pollfd writer{open(path_.c_str(), O_WRONLY | O_NONBLOCK), POLLOUT, 0};
            // A zero timeout only asks for the state: 0 means that the pipe can't take more now.
            const int ready = poll(&writer, 1, 0);
            close(writer.fd);
            // poll skips a negative descriptor and also answers 0, so a failed open must not pass
            // for a full pipe. The descriptor is closed already; only its number is looked at.
            if (writer.fd >= 0 && ready == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Reads until every writer has closed the FIFO.
    void ReadToEnd() const {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = read(reader_, buffer.data(), buffer.size());
            // 0 means that no writer is left. EAGAIN means that the pipe is empty but a writer
            // still has it open, so the loop waits up to a second for data and tries again.
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return;
            if (n < 0) {
                pollfd p{reader_, POLLIN, 0};
                poll(&p, 1, 1000);
            }
        }
    }

private:
    fs::path path_;
    int reader_ = -1;
};

TEST_F(MciTest, StalledDevice_EndingCommandsReturnInTime_AndTheLibraryStaysUsable) {
    // The library's bound is about 200 ms; the margin is for a loaded machine.
    constexpr auto kBound = std::chrono::seconds(2);
    const struct {
        const char* command;
        MCIERROR modeError;
        const char* mode;
    } cases[] = {
        {"stop tone", 0, "stopped"},
        {"pause tone", 0, "paused"},
        {"close tone", MCIERR_INVALID_DEVICE_NAME, ""},
        {"close all", MCIERR_INVALID_DEVICE_NAME, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Made anew for each case: its destructor removes the FIFO, so the same path is free in
        // the next round.
        StalledFifo fifo(dir_ / "stalled.fifo");
        setenv("AUDIODEV", fifo.AlsaName().c_str(), 1);
        ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
        ASSERT_EQ(Send("play tone"), 0u);
        // The tone is 88200 frames of four bytes, 352800 in all, far more than a Linux pipe holds
        // by default, so the playing thread is sure to get stuck.
        ASSERT_TRUE(fifo.WaitFull());

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Send(c.command), 0u);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kBound);
        // Turns "stop tone" into the property name stop_tone_ms, so the time taken can be read
        // from the test report.
        std::string property = std::string(c.command) + "_ms";
        std::replace(property.begin(), property.end(), ' ', '_');
        RecordProperty(
            property,
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

        // While the thread still waits, every command goes through.
        std::string mode;
        EXPECT_EQ(Send("status tone mode", &mode), c.modeError);
        if (c.modeError == 0) {
            EXPECT_EQ(mode, c.mode);
        }
        // A second device with another output has to work from start to end while the first thread
        // is still stuck in its write.
        setenv("AUDIODEV", "null", 1);
        ASSERT_EQ(Send("open \"" + mp3_ + "\" alias later"), 0u);
        EXPECT_EQ(Send("play later"), 0u);
        WaitUntilStopped("later");
        EXPECT_EQ(Send("close later"), 0u);

        // Once the device lets go, the thread left behind ends and lets go of the file too.
        fifo.ReadToEnd();
        // The thread ends in its own time after the FIFO is drained, so its hold on the file is
        // polled for up to about ten seconds. The other device plays the MP3, so it doesn't count
        // here.
        for (int i = 0; i < 1000 && DescriptorsOn(wav_) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(DescriptorsOn(wav_), 0);
        // After stop and pause the alias tone is still open, and the next case opens it again.
        Send("close all");
    }
}

} // namespace
