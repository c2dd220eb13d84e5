// tonekit: lets scripts open a sound file and play it without waiting, by sending command
// strings to the media command interface.

#include "platform/mci/Mci.h"
#include "platform/winapi/LibraryLoader.h"

#include <node.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#ifndef TONEKIT_MODULE_ABI
#define TONEKIT_MODULE_ABI NODE_MODULE_VERSION
#endif

namespace {

enum class Command { Open, TimeFormat, Length, Mode, Play, Close, Count };

// Every command the player sends. A field in braces is replaced by its value; nothing else
// is added, so the strings are exactly these.
constexpr std::array<const char*, static_cast<size_t>(Command::Count)> kCommandForms = {
    "open {path} alias {alias}", "set {alias} time format milliseconds", "status {alias} length",
    "status {alias} mode",       "play {alias} from {from} to {to}",     "close {alias}",
};

struct CommandFields {
    std::string path;
    std::string alias;
    std::string from;
    std::string to;
};

// One pass over the form, so text inside a value is never read as a field.
std::string BuildCommand(Command command, const CommandFields& fields) {
    const std::string form = kCommandForms[static_cast<size_t>(command)];
    std::string text;
    for (size_t i = 0; i < form.size(); ++i) {
        const size_t close = form[i] == '{' ? form.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            text += form[i];
            continue;
        }
        const std::string name = form.substr(i + 1, close - i - 1);
        text += name == "path"    ? fields.path
                : name == "alias" ? fields.alias
                : name == "from"  ? fields.from
                                  : fields.to;
        i = close;
    }
    return text;
}

// The command interface's form for a file name: in double quotes, so blanks stay in the
// name and the name cannot add keywords. A name already so enclosed goes in as it is; one
// with a quotation mark anywhere else has no safe form.
bool QuotedPath(const std::string& path, std::string& quoted) {
    const size_t quotes = std::count(path.begin(), path.end(), '"');
    if (quotes == 2 && path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        quoted = path;
        return true;
    }
    if (quotes != 0)
        return false;
    quoted = '"' + path + '"';
    return true;
}

// Leading blanks, an optional sign, then digits up to the first other byte; none give 0.
std::int32_t ParseLength(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<std::int64_t>(value * 10 + (*text - '0'), INT32_MAX);
    return static_cast<std::int32_t>(negative ? -value : value);
}

class MciPlayer {
public:
    MciPlayer();
    ~MciPlayer();
    MciPlayer(const MciPlayer&) = delete;
    MciPlayer& operator=(const MciPlayer&) = delete;

    bool OpenFile(const std::string& path);
    bool Play();
    bool SendCommand(const std::string& command);

private:
    static constexpr UINT kReplyLength = 254;

    bool Usable() const { return send_ && errorText_; }
    bool IsOpen(const std::string& alias) const;
    std::string NewAlias() const;
    void CloseFinishedDevices();
    std::string Build(Command command, const std::string& alias) const;

    HMODULE library_ = nullptr;
    MciSendStringAProc send_ = nullptr;
    MciGetErrorStringAProc errorText_ = nullptr;
    char reply_[256] = {};
    std::string path_;
    std::string alias_;
    std::int32_t length_ = 0;
    // Aliases of this player's devices that the interface holds open, the current one last.
    std::vector<std::string> openAliases_;
};

MciPlayer::MciPlayer() {
    library_ = LoadLibraryA("winmm.dll");
    send_ = reinterpret_cast<MciSendStringAProc>(GetProcAddress(library_, "mciSendStringA"));
    errorText_ =
        reinterpret_cast<MciGetErrorStringAProc>(GetProcAddress(library_, "mciGetErrorStringA"));
}

MciPlayer::~MciPlayer() {
    if (Usable())
        for (const std::string& alias : openAliases_)
            SendCommand(Build(Command::Close, alias));
    openAliases_.clear();
    alias_.clear();
    path_.clear();
    if (library_)
        FreeLibrary(library_);
}

bool MciPlayer::SendCommand(const std::string& command) {
    const MCIERROR error = send_(command.c_str(), reply_, kReplyLength, 0);
    if (error == 0)
        return true;
    errorText_(error, reply_, kReplyLength);
    return false;
}

std::string MciPlayer::Build(Command command, const std::string& alias) const {
    CommandFields fields;
    fields.alias = alias;
    if (command == Command::Play) {
        fields.from = std::to_string(0);
        fields.to = std::to_string(length_);
    }
    return BuildCommand(command, fields);
}

bool MciPlayer::IsOpen(const std::string& alias) const {
    return std::find(openAliases_.begin(), openAliases_.end(), alias) != openAliases_.end();
}

std::string MciPlayer::NewAlias() const {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned number = static_cast<unsigned>(std::rand()) % 65536;
    // Two opens within one second draw the same number; step on to one no open device has.
    while (IsOpen("mp3_" + std::to_string(number)))
        number = (number + 1) % 65536;
    return "mp3_" + std::to_string(number);
}

// Earlier sounds are closed once they have played out; one still playing is left alone.
void MciPlayer::CloseFinishedDevices() {
    std::vector<std::string> stillOpen;
    for (const std::string& alias : openAliases_) {
        CommandFields fields;
        fields.alias = alias;
        if (!SendCommand(BuildCommand(Command::Mode, fields)))
            continue; // the interface no longer knows it
        if (std::string(reply_) == "playing")
            stillOpen.push_back(alias);
        else
            SendCommand(Build(Command::Close, alias));
    }
    openAliases_ = std::move(stillOpen);
}

bool MciPlayer::OpenFile(const std::string& path) {
    if (Usable())
        CloseFinishedDevices();
    path_ = path;
    std::replace(path_.begin(), path_.end(), '/', '\\');
    alias_ = NewAlias();
    std::string quotedPath;
    if (!Usable() || !QuotedPath(path_, quotedPath))
        return false;

    CommandFields fields;
    fields.path = quotedPath;
    fields.alias = alias_;
    if (!SendCommand(BuildCommand(Command::Open, fields)))
        return false;
    openAliases_.push_back(alias_);
    if (!SendCommand(Build(Command::TimeFormat, alias_)) ||
        !SendCommand(Build(Command::Length, alias_)))
        return false;
    length_ = ParseLength(reply_);
    return true;
}

bool MciPlayer::Play() {
    return Usable() && SendCommand(Build(Command::Play, alias_));
}

// The one player of the process. Constructed ahead of the registration entry below (a
// lower priority number runs first), so it is ready before the engine can call in.
MciPlayer player __attribute__((init_priority(101)));

// Each line goes out whole when it is written. Node makes a piped standard output
// non-blocking once a script has touched it; a full pipe is waited out, not given up on.
void Trace(const char* text) {
    std::array<char, 64> line;
    size_t size = std::min(std::strlen(text), line.size() - 1);
    std::memcpy(line.data(), text, size);
    line[size++] = '\n';
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, line.data() + done, size - done);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && errno != EINTR)
                return;
        } else if (errno != EINTR) {
            return; // closed or broken: the line has nowhere to go
        }
    }
}

void SetAudioFile(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    Trace("setAudioFile:---start----");
    if (info.Length() != 1)
        return;
    bool opened = false;
    if (info[0]->IsNull()) {
        opened = player.OpenFile(std::string());
    } else {
        v8::String::Utf8Value text(isolate, info[0]);
        // No text means the conversion threw; the engine's exception goes on to the script.
        if (*text)
            opened = player.OpenFile(std::string(*text)); // up to the first NUL
    }
    info.GetReturnValue().Set(opened ? 1 : 0);
    Trace("setAudioFile:---end----");
}

void PlayAudio(const v8::FunctionCallbackInfo<v8::Value>& info) {
    Trace("playAudio:---start----");
    info.GetReturnValue().Set(player.Play() ? 1 : 0);
    Trace("playAudio:---end----");
}

struct ScriptFunction {
    const char* name;
    v8::FunctionCallback callback;
};

constexpr ScriptFunction kScriptFunctions[] = {
    {"setAudioFile", SetAudioFile},
    {"playAudio", PlayAudio},
};

void AddFunction(v8::Local<v8::Object> exports, const ScriptFunction& entry) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, entry.callback)->GetFunction(context).ToLocalChecked();
    v8::Local<v8::String> name =
        v8::String::NewFromUtf8(isolate, entry.name, v8::NewStringType::kInternalized, -1)
            .ToLocalChecked();
    function->SetName(name);
    exports->Set(context, name, function).FromJust();
}

void InitModule(v8::Local<v8::Object> exports, v8::Local<v8::Value>, void*) {
    for (const ScriptFunction& entry : kScriptFunctions)
        AddFunction(exports, entry);
}

// The engine writes its own bookkeeping into the record, so it is not const.
node::node_module tonekitModule = {
    TONEKIT_MODULE_ABI, 0,       nullptr, "windows_audio.cc", InitModule, nullptr,
    "tonekit",          nullptr, nullptr,
};

void RegisterModule() {
    node_module_register(&tonekitModule);
}

} // namespace

// The module's one export: an entry of the static-constructor table that holds the
// registration constructor, run after the player's (see its priority above).
using StaticConstructor = void (*)();
extern "C" __attribute__((visibility("default"), used, section(".init_array.00102")))
const StaticConstructor _register_tonekit_ = RegisterModule;
