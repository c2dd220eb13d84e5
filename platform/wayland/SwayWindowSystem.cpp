/*
 * Answers window queries from sway's tree, read anew for each query or held as a snapshot. Read
 * sends the request, lets SwayWindowsOf pick the windows and files them in a Reading;
 * BeginSnapshot keeps one in FSnapshot until the matching EndSnapshot, so that list and facts
 * agree in between. The two calls must come in pairs.
 */
#include "platform/wayland/SwayWindowSystem.h"

#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayTree.h"

#include <QJsonDocument>
#include <unistd.h>
#include <unordered_map>

namespace {

// What one reading of sway's tree knows.
struct Reading {
    std::vector<HWND> TopFirst;
    std::unordered_map<HWND, WindowFacts> Facts;
};

class SwayWindowSystem : public WindowSystem {
public:
    explicit SwayWindowSystem(std::string socketPath) : FSocketPath(std::move(socketPath)) {}

    std::vector<HWND> TopLevelWindows() override {
        return FSnapshot ? FSnapshot->TopFirst : Read().TopFirst;
    }

    // Sway tells of no windows inside a client's window.
    std::vector<HWND> ChildWindows(HWND) override { return {}; }

    std::optional<WindowFacts> Facts(HWND window) override {
        if (FSnapshot)
            return FactsIn(*FSnapshot, window);
        return FactsIn(Read(), window);
    }

    // Only the whole desktop is worth a reading: a window's children are always none.
    void BeginSnapshot(HWND top) override {
        // Only the outermost call reads: begin for 0, begin for a window, end, end reads once and
        // drops the snapshot at the last end. When the outermost call names a window, queries
        // inside keep reading live.
        if (FDepth++ == 0 && top == 0)
            FSnapshot = Read();
    }
    void EndSnapshot() override {
        if (--FDepth == 0)
            FSnapshot.reset();
    }

private:
    static std::optional<WindowFacts> FactsIn(const Reading& reading, HWND window) {
        const auto it = reading.Facts.find(window);
        if (it == reading.Facts.end())
            return std::nullopt;
        return it->second;
    }

    Reading Read() const {
        const std::optional<QByteArray> tree = SwayRequest(FSocketPath, SwayMessage::GetTree);
        // An empty Reading held as a snapshot still counts as one, so a failed request is not
        // repeated within the enumeration.
        if (!tree)
            return {};
        Reading reading;
        // A reply that is no JSON object gives an empty tree and so no windows.
        for (SwayWindow& window :
             SwayWindowsOf(QJsonDocument::fromJson(*tree).object(), getpid())) {
            reading.TopFirst.push_back(window.Id);
            reading.Facts[window.Id] = {std::move(window.ClassName), true, false, window.Rect};
        }
        return reading;
    }

    std::string FSocketPath;
    std::optional<Reading> FSnapshot;
    int FDepth = 0;
};

} // namespace

std::unique_ptr<WindowSystem> CreateSwayWindowSystem(const std::string& socketPath) {
    return std::make_unique<SwayWindowSystem>(socketPath);
}
