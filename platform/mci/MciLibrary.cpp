// The two entry points: a command string is split into words, looked up in the command
// table and carried out on the device its alias names.

#include "platform/mci/Mci.h"
#include "platform/mci/MciDevice.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class TimeFormat { Milliseconds, Samples };

// Device is set before an entry enters the table and so is not null there. Format decides only the
// unit of numbers in commands and replies; the device itself counts in frames.
struct OpenDevice {
    std::unique_ptr<MciDevice> Device;
    TimeFormat Format = TimeFormat::Milliseconds;
};

// The open Devices by alias, lower case. Closing stops every playing thread first and
// then waits for them together, so that one deadline bounds the whole close.
struct DeviceTable : std::map<std::string, OpenDevice> {
    DeviceTable() = default;
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;
    ~DeviceTable() { CloseAll(); }

    void CloseAll() {
        // The devices are halted one after another against this one point in time, so the waits do
        // not add up: two threads that do not end cost one HaltBound, not two.
        const auto deadline = MciPlayback::Clock::now() + MciPlayback::HaltBound;
        for (auto& [alias, open] : *this)
            open.Device->HaltBy(deadline);
        // HaltBy has already dropped each playback, so the destructors that run here find nothing
        // to wait for.
        clear();
    }
};

// Guards Devices and what the commands do to a device; held for a whole command, so commands from
// several threads run one at a time.
std::mutex TableLock;
DeviceTable Devices;

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 names pass through untouched.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

bool Is(const std::string& word, const char* keyword) {
    return Lower(word) == keyword;
}

// Words are separated by blanks; a word in double quotes may hold blanks of its own.
MCIERROR SplitWords(const char* command, std::vector<std::string>& words) {
    const char* p = command;
    while (true) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return 0;
        // A quote counts only at the start of a word and cannot be escaped: "a b"c gives a b and
        // c, while a"b c gives a"b and c. An empty pair gives an empty word.
        if (*p == '"') {
            const char* close = std::strchr(p + 1, '"');
            if (!close)
                return MCIERR_NO_CLOSING_QUOTE;
            words.emplace_back(p + 1, close);
            p = close + 1;
        } else {
            const char* start = p;
            while (*p && *p != ' ' && *p != '\t')
                ++p;
            words.emplace_back(start, p);
        }
    }
}

// A command's words after its name, and the text it answers with.
struct Request {
    std::vector<std::string> Args;
    std::string Reply;
};

// Looks up the lowered name, since the table's keys are stored that way. The pointer stays good
// while the entry is in the table, and the lock held by SendString keeps other commands from
// removing it.
MCIERROR FindDevice(const Request& request, OpenDevice*& found) {
    if (request.Args.empty())
        return MCIERR_MISSING_DEVICE_NAME;
    auto it = Devices.find(Lower(request.Args[0]));
    if (it == Devices.end())
        return MCIERR_INVALID_DEVICE_NAME;
    found = &it->second;
    return 0;
}

// Commands that name a device and take no further words.
MCIERROR FindDeviceAlone(const Request& request, OpenDevice*& found) {
    if (MCIERROR error = FindDevice(request, found))
        return error;
    return request.Args.size() > 1 ? MCIERR_UNRECOGNIZED_KEYWORD : 0;
}

// Takes digits alone, so a sign, a blank or a fraction is refused. The limit of twelve characters
// keeps value far from overflow; leading zeros count, so 0000000000005 with its 13 is refused.
bool ParseCount(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A start position rounds down: at 44100 Hz, 23 ms is 1014.3 frames and gives 1014.
std::int64_t ToFrames(const OpenDevice& open, std::int64_t units) {
    if (open.Format == TimeFormat::Samples)
        return units;
    return units * open.Device->SampleRate() / 1000;
}

// An end position rounds up, so that playing "to" the length reaches the last frame.
std::int64_t ToEndFrames(const OpenDevice& open, std::int64_t units) {
    if (open.Format == TimeFormat::Samples)
        return units;
    return (units * open.Device->SampleRate() + 999) / 1000;
}

// Lengths round up, so that playing "to" the length reaches the last frame.
std::int64_t LengthUnits(const OpenDevice& open) {
    const std::int64_t frames = open.Device->LengthFrames();
    if (open.Format == TimeFormat::Samples)
        return frames;
    const std::int64_t rate = open.Device->SampleRate();
    // For example, 1000 frames at 44100 Hz last 22.68 ms and are reported as 23; ToEndFrames turns
    // 23 into 1015, which PlayCommand cuts to 1000. Rounded down, 22 would end the sound at frame
    // 971.
    return (frames * 1000 + rate - 1) / rate;
}

// Rounds down, so the reported time is one that has been reached: frame 500 at 44100 Hz reads as
// 11 ms, and playing from 11 starts at frame 485, not past 500.
std::int64_t PositionUnits(const OpenDevice& open) {
    const std::int64_t frames = open.Device->PositionFrames();
    if (open.Format == TimeFormat::Samples)
        return frames;
    return frames * 1000 / open.Device->SampleRate();
}

// Windows names file paths with backslashes; both separators mean a folder here.
std::string LocalFileName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Reads the "keyword value" pairs after the device name into the slot each keyword names;
// an unknown keyword, a repeated one and a keyword without its value are refused.
MCIERROR ReadKeywordValues(
    const std::vector<std::string>& args,
    std::initializer_list<std::pair<const char*, std::optional<std::string>*>> slots) {
    for (size_t i = 1; i < args.size(); i += 2) {
        const std::string keyword = Lower(args[i]);
        std::optional<std::string>* target = nullptr;
        for (const auto& [name, slot] : slots)
            if (keyword == name)
                target = slot;
        if (!target)
            return MCIERR_UNRECOGNIZED_KEYWORD;
        if (target->has_value())
            return MCIERR_DUPLICATE_FLAGS;
        // A value is taken as it stands, even if it spells a keyword: in "play x from to" the word
        // "to" is the value of "from".
        if (i + 1 >= args.size())
            return MCIERR_MISSING_PARAMETER;
        *target = args[i + 1];
    }
    return 0;
}

MCIERROR OpenCommand(Request& request) {
    if (request.Args.empty())
        return MCIERR_MISSING_DEVICE_NAME;
    const std::string& element = request.Args[0];
    std::optional<std::string> alias;
    std::optional<std::string> type;
    if (MCIERROR error = ReadKeywordValues(request.Args, {{"alias", &alias}, {"type", &type}}))
        return error;
    // Both device types that play sound files on Windows decode here with the same code.
    if (type && !Is(*type, "waveaudio") && !Is(*type, "mpegvideo"))
        return MCIERR_INVALID_DEVICE_NAME;
    // Without an alias the file name as typed is the key, backslashes kept, so later commands must
    // repeat it in the same spelling, though the case of A to Z does not matter.
    const std::string key = Lower(alias.value_or(element));
    // The name "all" is kept back because "close all" means every device.
    if (key.empty() || key == "all")
        return MCIERR_INVALID_DEVICE_NAME;
    if (Devices.count(key))
        return MCIERR_DUPLICATE_ALIAS;
    OpenDevice open;
    if (MCIERROR error = MciDevice::Open(LocalFileName(element), open.Device))
        return error;
    Devices.emplace(key, std::move(open));
    return 0;
}

MCIERROR CloseCommand(Request& request) {
    // With a further word after "all", the lookup below finds no such device, since OpenCommand
    // refuses that alias, and the answer is MCIERR_INVALID_DEVICE_NAME.
    if (request.Args.size() == 1 && Is(request.Args[0], "all")) {
        Devices.CloseAll();
        return 0;
    }
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDeviceAlone(request, open))
        return error;
    // Erasing destroys the device, whose destructor halts the playback; the pointer open dangles
    // from here on.
    Devices.erase(Lower(request.Args[0]));
    return 0;
}

MCIERROR SetCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDevice(request, open))
        return error;
    const auto& args = request.Args;
    if (args.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    // The words are checked from left to right, so a phrase broken off too soon is told apart from
    // a wrong one: "set x time" lacks a parameter, "set x time form" holds an unknown keyword.
    if (!Is(args[1], "time") || (args.size() > 2 && !Is(args[2], "format")))
        return MCIERR_UNRECOGNIZED_KEYWORD;
    if (args.size() < 4)
        return MCIERR_MISSING_PARAMETER;
    if (args.size() > 4)
        return MCIERR_UNRECOGNIZED_KEYWORD;
    if (Is(args[3], "milliseconds") || Is(args[3], "ms"))
        open->Format = TimeFormat::Milliseconds;
    else if (Is(args[3], "samples"))
        open->Format = TimeFormat::Samples;
    else
        return MCIERR_BAD_TIME_FORMAT;
    return 0;
}

MCIERROR StatusCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDevice(request, open))
        return error;
    if (request.Args.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    if (request.Args.size() > 2)
        return MCIERR_UNRECOGNIZED_KEYWORD;
    const std::string& item = request.Args[1];
    if (Is(item, "length")) {
        request.Reply = std::to_string(LengthUnits(*open));
    } else if (Is(item, "position")) {
        request.Reply = std::to_string(PositionUnits(*open));
    } else if (Is(item, "mode")) {
        switch (open->Device->CurrentMode()) {
        case MciDevice::Mode::Playing:
            request.Reply = "playing";
            break;
        case MciDevice::Mode::Paused:
            request.Reply = "paused";
            break;
        case MciDevice::Mode::Stopped:
            request.Reply = "stopped";
            break;
        }
    } else {
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }
    return 0;
}

MCIERROR PlayCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDevice(request, open))
        return error;
    std::optional<std::string> fromText;
    std::optional<std::string> toText;
    if (MCIERROR error = ReadKeywordValues(request.Args, {{"from", &fromText}, {"to", &toText}}))
        return error;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    for (auto [text, value] : {std::pair{&fromText, &from}, std::pair{&toText, &to}}) {
        std::int64_t count = 0;
        if (*text && !ParseCount(**text, count))
            return MCIERR_BAD_INTEGER;
        if (*text)
            *value = count;
    }
    const std::int64_t length = LengthUnits(*open);
    // Compared in the units of the command, before any conversion, which also bounds the products
    // in ToFrames and ToEndFrames by the sound's length.
    if ((from && *from > length) || (to && *to > length) || (from && to && *from > *to))
        return MCIERR_OUTOFRANGE;
    const std::int64_t total = open->Device->LengthFrames();
    const std::int64_t end = to ? std::min(total, ToEndFrames(*open, *to)) : total;
    // Without "from", play goes on from where the device stands.
    const std::int64_t start = from ? ToFrames(*open, *from) : open->Device->PositionFrames();
    // Rounding or an earlier position can put start past end: with 1000 frames at 44100 Hz, "from
    // 23" gives 1014, cut to 1000. A device that already stands beyond "to" likewise gets an empty
    // stretch.
    return open->Device->Play(std::min(start, end), end);
}

MCIERROR StopCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDeviceAlone(request, open))
        return error;
    open->Device->Stop();
    return 0;
}

MCIERROR PauseCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDeviceAlone(request, open))
        return error;
    open->Device->Pause();
    return 0;
}

MCIERROR ResumeCommand(Request& request) {
    OpenDevice* open = nullptr;
    if (MCIERROR error = FindDeviceAlone(request, open))
        return error;
    return open->Device->Resume();
}

struct CommandEntry {
    const char* Name;
    MCIERROR (*Run)(Request&);
};

// SendString compares the first word with these names, which must be lower case and unique; a new
// command needs its function and an entry here.
constexpr CommandEntry Commands[] = {
    {"open", OpenCommand},     {"close", CloseCommand},   {"set", SetCommand},
    {"status", StatusCommand}, {"play", PlayCommand},     {"stop", StopCommand},
    {"pause", PauseCommand},   {"resume", ResumeCommand},
};

struct ErrorText {
    MCIERROR Error;
    const char* Text;
};

// Searched by number from the top, so the order is free; a number absent here gets the general
// text in mciGetErrorStringA.
constexpr ErrorText ErrorTexts[] = {
    {0, "The command was carried out."},
    {MCIERR_UNRECOGNIZED_KEYWORD, "The command holds a word that this command does not take."},
    {MCIERR_UNRECOGNIZED_COMMAND, "The command is not one that the media interface knows."},
    {MCIERR_HARDWARE, "The audio output device could not be opened (the default ALSA device, "
                      "or the one AUDIODEV names)."},
    {MCIERR_INVALID_DEVICE_NAME, "No device is open under this name, or the device type is "
                                 "unknown."},
    {MCIERR_OUT_OF_MEMORY, "There are not enough resources to play the sound."},
    {MCIERR_INTERNAL, "The media interface failed inside; the command was not carried out."},
    {MCIERR_MISSING_COMMAND_STRING, "The command string is empty."},
    {MCIERR_PARAM_OVERFLOW, "The reply does not fit into the return buffer."},
    {MCIERR_BAD_INTEGER, "A number in the command is not a whole, non-negative decimal number."},
    {MCIERR_MISSING_PARAMETER, "The command lacks a value that it needs."},
    {MCIERR_FILE_NOT_FOUND, "The file does not exist or cannot be read."},
    {MCIERR_OUTOFRANGE, "A position in the command lies outside the sound."},
    {MCIERR_DUPLICATE_ALIAS, "Another open device already has this alias."},
    {MCIERR_MISSING_DEVICE_NAME, "The command names no device."},
    {MCIERR_BAD_TIME_FORMAT, "The time format is not one of milliseconds or samples."},
    {MCIERR_NO_CLOSING_QUOTE, "A quoted word in the command has no closing quotation mark."},
    {MCIERR_DUPLICATE_FLAGS, "The command gives the same keyword twice."},
    {MCIERR_INVALID_FILE, "The file is not in a sound format that can be played."},
    {MCIERR_WAVE_OUTPUTSUNSUITABLE, "The audio output device cannot play sound in this file's "
                                    "format."},
};

// The length must be at least 1, which both callers check: 0 would wrap length - 1 to the largest
// UINT. A text too long is cut, so "playing" in 5 bytes becomes "play" and the terminator.
void CopyText(std::string_view text, char* buffer, UINT length) {
    const size_t n = std::min<size_t>(text.size(), length - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Splits and looks up the command without the lock, runs it under the lock and copies the reply
// out only on success, so on an error the caller's buffer stays as it was.
MCIERROR SendString(const char* command, char* returnString, UINT returnLength) {
    std::vector<std::string> words;
    if (!command)
        return MCIERR_MISSING_COMMAND_STRING;
    if (MCIERROR error = SplitWords(command, words))
        return error;
    if (words.empty())
        return MCIERR_MISSING_COMMAND_STRING;
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& candidate : Commands)
        if (Is(words[0], candidate.Name))
            entry = &candidate;
    if (!entry)
        return MCIERR_UNRECOGNIZED_COMMAND;

    Request request;
    request.Args.assign(words.begin() + 1, words.end());
    MCIERROR error = 0;
    {
        std::lock_guard<std::mutex> guard(TableLock);
        error = entry->Run(request);
    }
    if (error || !returnString || returnLength == 0)
        return error;
    // The terminator needs a byte as well: "playing" takes 8, and a buffer of 7 gives
    // MCIERR_PARAM_OVERFLOW although the command itself has been carried out.
    if (request.Reply.size() >= returnLength)
        return MCIERR_PARAM_OVERFLOW;
    CopyText(request.Reply, returnString, returnLength);
    return 0;
}

} // namespace

// Nothing but a number may leave an entry point: the caller is C, or a host that an
// exception would end.
MCIERROR mciSendStringA(const char* command, char* returnString, UINT returnLength, HWND) noexcept {
    // By the time a handler below runs, unwinding has released the lock guard in SendString, so an
    // exception does not leave the table locked.
    try {
        return SendString(command, returnString, returnLength);
    } catch (const std::bad_alloc&) {
        return MCIERR_OUT_OF_MEMORY;
    } catch (...) {
        return MCIERR_INTERNAL;
    }
}

// Returns 1 for a number in ErrorTexts. For any other the buffer still gets a text but the result
// is 0; without a buffer nothing is written.
BOOL mciGetErrorStringA(MCIERROR error, char* text, UINT length) noexcept {
    if (!text || length == 0)
        return 0;
    for (const ErrorText& entry : ErrorTexts) {
        if (entry.Error == error) {
            CopyText(entry.Text, text, length);
            return 1;
        }
    }
    CopyText("The error number is not one of the media interface's.", text, length);
    return 0;
}
