/*
 * Sends MCI command strings and checks the error numbers, the replies and, for playback, the
 * samples that reach the output. Each fixture test gets a temporary folder with tones written by
 * libsndfile, while the AUDIODEV environment variable selects the output: a null device, a raw
 * file or a name that does not exist. A device is opened under an alias, used by that alias and
 * closed; open devices outlive a single call, so the teardown closes them before it deletes their
 * files. Playback runs on its own, so tests poll the mode until it stops and then compare the raw
 * output with a separate decode of the same file.
 */
#include "platform/mci/Mci.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// At this rate 500 ms are exactly 22050 frames, so the millisecond positions used below convert
// without rounding.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A temporary folder with a two-second tone as WAV and MP3, and the bad files beside them.
class MciTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mci-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ may
        // take the path only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        wav_ = WriteTone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        mp3_ = WriteTone("tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
        // Set before any open, so tests run without sound hardware; some tests override it before
        // they open a device.
        setenv("AUDIODEV", "null", 1);
    }
    // The devices are closed first, so that no playback is still using a file when the folder
    // goes. GoogleTest also runs this after a failed assertion in a test, which keeps an alias
    // from leaking into the next one.
    void TearDown() override {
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
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(2 * kRate * kChannels);
        // Samples are interleaved, so the integer division i / 2 gives both channels of a frame
        // the same time: samples 0 and 1 belong to frame 0, samples 2 and 3 to frame 1.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (i / 2) / kRate));
        // This call counts frames, not samples: 88200 frames for the 176400 values in the buffer.
        sf_writef_float(file, samples.data(), 2 * kRate);
        sf_close(file);
        return path;
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static MCIERROR Send(const std::string& command, std::string* reply = nullptr) {
        // The filler makes a reply that was never written visible: a command expected to answer
        // with an empty string fails if the buffer still holds this word.
        char buffer[256] = "untouched";
        const MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, 0);
        if (reply)
            *reply = buffer;
        return error;
    }

    // A failing command is reported with its text but does not stop the test; the caller still
    // gets what the buffer holds.
    static std::string Reply(const std::string& command) {
        std::string reply;
        EXPECT_EQ(Send(command, &reply), 0u) << command;
        return reply;
    }

    // Playback to the null device takes no time of its own; wait for the thread to end.
    static void WaitUntilStopped(const std::string& alias) {
        // Polls up to 1000 times with 10 ms pauses, about ten seconds, so a playback that hangs
        // fails the assertion below instead of blocking the run.
        for (int i = 0; i < 1000 && Reply("status " + alias + " mode") == "playing"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Reply("status " + alias + " mode"), "stopped");
    }

    fs::path dir_;
    std::string wav_;
    std::string mp3_;
};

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
    // The first 200 bytes are too few to open as a sound, though they come from a valid MP3.
    const std::string truncated = WriteBytes("truncated.mp3", mp3Bytes.substr(0, 200));
    // More than 65536 characters, far above the usual path limit on Linux, so the lookup itself
    // fails and must be answered like a missing file.
    const std::string longPath = "/" + std::string(64 * 1024, 'a') + ".wav";
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);

    // The device tone stays open through the whole table, so its rows fail for their own reason
    // and not for a missing device. TONE is a duplicate because aliases ignore letter case; 2001
    // is one past the length of 2000 ms; 1500 to 500 runs backwards.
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
    for (const auto& c : cases) {
        // The command is cut for the message because one row holds the very long path.
        EXPECT_EQ(Send(c.command), c.error) << c.command.substr(0, 120);
        EXPECT_FALSE(ErrorText(c.error).empty());
    }
}

TEST_F(MciTest, NoOutputDevice_RefusesTheOpen) {
    setenv("AUDIODEV", "nosuchdevice", 1);
    EXPECT_EQ(Send("open \"" + wav_ + "\" alias tone"), MCIERR_HARDWARE);
    // A refused open must not leave its alias behind.
    EXPECT_EQ(Send("status tone mode"), MCIERR_INVALID_DEVICE_NAME);
}

TEST(MciErrorText, KnownNumbersHaveTheirOwnText_UnknownOnesAnswerFalse) {
    const MCIERROR known[] = {
        MCIERR_UNRECOGNIZED_KEYWORD, MCIERR_UNRECOGNIZED_COMMAND,  MCIERR_HARDWARE,
        MCIERR_INVALID_DEVICE_NAME,  MCIERR_FILE_NOT_FOUND,        MCIERR_DUPLICATE_ALIAS,
        MCIERR_INVALID_FILE,         MCIERR_WAVE_OUTPUTSUNSUITABLE};
    std::vector<std::string> texts;
    for (MCIERROR error : known)
        texts.push_back(ErrorText(error));
    // std::unique only finds equal neighbours, so the texts are sorted first; it returns the end
    // when no two are alike.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "texts must differ";

    char text[8] = "x";
    EXPECT_FALSE(mciGetErrorStringA(12345, text, sizeof text));
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
    // Eight bytes hold seven characters and the terminating NUL.
    EXPECT_EQ(std::string(text).size(), sizeof text - 1) << "cut to the buffer, with its NUL";
    // With size 0 there is no room even for the NUL, so a known number also answers false.
    EXPECT_FALSE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, 0));
}

TEST_F(MciTest, Status_AnswersInTheCurrentTimeFormat) {
    // Both files use the same alias, so each pass has to close it before the next can open. MP3
    // codes blocks of 1152 samples and 88200 is no multiple of that, so the exact lengths also
    // show that padding is not counted.
    for (const std::string& file : {wav_, mp3_}) {
        ASSERT_EQ(Send("open \"" + file + "\" type mpegvideo alias tone"), 0u) << file;
        EXPECT_EQ(Reply("status tone mode"), "stopped");
        EXPECT_EQ(Reply("status tone position"), "0");
        EXPECT_EQ(Reply("set tone time format milliseconds"), "");
        EXPECT_EQ(Reply("status TONE length"), "2000") << "aliases ignore letter case";
        EXPECT_EQ(Reply("set tone time format samples"), "");
        EXPECT_EQ(Reply("status tone length"), std::to_string(2 * kRate));
        EXPECT_EQ(Reply("close tone"), "");
    }
}

TEST_F(MciTest, ReplyLongerThanTheBuffer_IsRefused) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    // The reply 2000 needs five bytes with its NUL: four are refused and five are enough.
    char small[4] = "";
    EXPECT_EQ(mciSendStringA("status tone length", small, sizeof small, 0), MCIERR_PARAM_OVERFLOW);
    char fits[5] = "";
    EXPECT_EQ(mciSendStringA("status tone length", fits, sizeof fits, 0), 0u);
    EXPECT_STREQ(fits, "2000");
    // A null buffer means that the reply is not wanted, which is no overflow.
    EXPECT_EQ(mciSendStringA("status tone length", nullptr, 0, 0), 0u);
}

TEST_F(MciTest, FileNameWithoutAlias_IsTheDeviceName_AndBackslashesAreFolders) {
    std::string windowsStyle = wav_;
    // The altered spelling serves both as the path to open and as the device name, so later
    // commands must repeat it with its backslashes.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    ASSERT_EQ(Send("open " + windowsStyle), 0u);
    EXPECT_EQ(Reply("status " + windowsStyle + " length"), "2000");
    EXPECT_EQ(Send("close " + windowsStyle), 0u);
    EXPECT_EQ(Send("status " + windowsStyle + " length"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, CloseAll_ClosesEveryDevice) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias one"), 0u);
    ASSERT_EQ(Send("open \"" + mp3_ + "\" alias two"), 0u);
    // One device has been started and the other has not, so close all has to deal with both.
    ASSERT_EQ(Send("play one"), 0u);
    EXPECT_EQ(Send("close all"), 0u);
    EXPECT_EQ(Send("status one mode"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(Send("status two mode"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, StopPauseResume_OnAStoppedDevice_ChangeNothing) {
    ASSERT_EQ(Send("open \"" + wav_ + "\" alias tone"), 0u);
    // Nothing has been played yet, so resume must not start the playback either.
    for (const char* command : {"stop tone", "pause tone", "resume tone"}) {
        EXPECT_EQ(Send(command), 0u) << command;
        EXPECT_EQ(Reply("status tone mode"), "stopped") << command;
    }
}

// The frames [first, end) as the decoder gives them after a seek to the first: an MP3
// decoder that starts mid-stream does not repeat the values of one that ran from the start.
std::vector<short> Decode(const std::string& path, sf_count_t first, sf_count_t end) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Decoded MP3 values can exceed the 16-bit range; clipping holds them at its ends instead of
    // letting them wrap around to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_seek(file, first, SEEK_SET);
    std::vector<short> samples((end - first) * info.channels);
    // Shrinks the result to the frames really read, so a short read shows as a wrong size and not
    // as trailing zeros.
    samples.resize(sf_readf_short(file, samples.data(), end - first) * info.channels);
    sf_close(file);
    return samples;
}

std::vector<short> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> samples(bytes.size() / sizeof(short));
    // The bytes are taken as 16-bit samples in the machine's own byte order; an odd last byte is
    // dropped by the division above.
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(short));
    return samples;
}

TEST_F(MciTest, PlayFromTo_WritesExactlyThoseFramesToTheDevice) {
    // endFrame is exclusive: from 500 to 1500 ms means frames 22050 up to 66150, which is 44100
    // frames. Without a to, playback runs to the end of the file.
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
        // Raw format has no header, so the file holds nothing but samples. The variable is set
        // before the open so that the new device writes there.
        setenv("AUDIODEV", ("file:FILE=" + out + ",FORMAT=raw").c_str(), 1);
        ASSERT_EQ(Send("open \"" + c.file + "\" alias tone"), 0u);
        ASSERT_EQ(Send(c.play), 0u) << c.play;
        WaitUntilStopped("tone");
        // The position stays at the end of the played range: 66150 * 1000 / 44100 = 1500.
        EXPECT_EQ(Reply("status tone position"), std::to_string(c.endFrame * 1000 / kRate));
        // Closed before the output is read, and to free the alias for the next case.
        ASSERT_EQ(Send("close tone"), 0u);

        const std::vector<short> expected = Decode(c.file, c.firstFrame, c.endFrame);
        // Checks the reference first, since a failed decode and an empty output would otherwise
        // compare as equal.
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.endFrame - c.firstFrame) * kChannels);
        EXPECT_TRUE(ReadRaw(out) == expected) << c.file << ": " << c.play;
    }
}

} // namespace
