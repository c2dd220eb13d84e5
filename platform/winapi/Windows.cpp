/*
 * Answers Windows-style window queries from a single process-wide WindowSystem. Every query goes
 * through CurrentWindowSystem, which fills the shared slot on first use and then keeps returning
 * the same object. The two enumerations hold a snapshot open while they call back, so a callback
 * that asks for a class, style or rectangle does so inside that snapshot.
 */
#include "platform/winapi/Windows.h"

#include "platform/winapi/WindowSystem.h"
#include "platform/winapi/WindowSystem_memory.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Ties EndSnapshot to scope exit, so a walk that proc stops early still closes its snapshot.
// Copying is deleted because a copy would end the same snapshot twice.
class SnapshotScope {
public:
    SnapshotScope(WindowSystem& system, HWND top) : FSystem(system) { FSystem.BeginSnapshot(top); }
    ~SnapshotScope() { FSystem.EndSnapshot(); }
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

private:
    // Only a reference: a callback that swaps the system through SetWindowSystem must keep the
    // returned one alive until the walk ends.
    WindowSystem& FSystem;
};

} // namespace

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    WindowSystem& system = CurrentWindowSystem();
    SnapshotScope snapshot(system, 0);
    // The list is taken first, so callbacks may close windows without disturbing the walk.
    for (HWND window : system.TopLevelWindows())
        if (!proc(window, lParam))
            return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (parent == 0)
        return EnumWindows(proc, lParam);
    WindowSystem& system = CurrentWindowSystem();
    SnapshotScope snapshot(system, parent);
    // Depth first, each window before its children; the stack holds the siblings still to
    // visit in reverse so that the next one is on top.
    std::vector<HWND> pending = system.ChildWindows(parent);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const HWND window = pending.back();
        pending.pop_back();
        if (!proc(window, lParam))
            return FALSE;
        std::vector<HWND> children = system.ChildWindows(window);
        // With siblings A and B, where A has children A1 and A2, the stack goes from B, A to B,
        // A2, A1, giving the order A, A1, A2, B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return TRUE;
}

int GetClassNameW(HWND window, wchar_t* className, int maxCount) {
    if (className == nullptr || maxCount <= 0)
        return 0;
    const std::optional<WindowFacts> facts = CurrentWindowSystem().Facts(window);
    const std::wstring name = facts ? facts->ClassName : std::wstring();
    // One place is kept for the terminator: "Shell" with maxCount 4 gives "She" and 3, while
    // maxCount 1 gives an empty string and 0.
    const int length = std::min(static_cast<int>(name.size()), maxCount - 1);
    std::copy_n(name.begin(), length, className);
    className[length] = L'\0';
    return length;
}

LONG GetWindowLongW(HWND window, int index) {
    if (index != GWL_STYLE)
        return 0;
    const std::optional<WindowFacts> facts = CurrentWindowSystem().Facts(window);
    if (!facts)
        return 0;
    return (facts->Visible ? WS_VISIBLE : 0) | (facts->Minimized ? WS_MINIMIZE : 0);
}

BOOL GetWindowRect(HWND window, TRect* rect) {
    if (rect == nullptr)
        return FALSE;
    const std::optional<WindowFacts> facts = CurrentWindowSystem().Facts(window);
    if (!facts || !facts->Rect)
        return FALSE;
    *rect = *facts->Rect;
    return TRUE;
}

namespace {

std::unique_ptr<WindowSystem>& InstalledWindowSystem() {
    static std::unique_ptr<WindowSystem> installed;
    return installed;
}

std::function<std::unique_ptr<WindowSystem>()>& DefaultWindowSystem() {
    static std::function<std::unique_ptr<WindowSystem>()> factory;
    return factory;
}

} // namespace

WindowSystem& CurrentWindowSystem() {
    std::unique_ptr<WindowSystem>& installed = InstalledWindowSystem();
    // A factory that returns null leaves the slot empty, and the in-memory system below takes its
    // place.
    if (!installed && DefaultWindowSystem())
        installed = DefaultWindowSystem()();
    if (!installed)
        installed = std::make_unique<MemoryWindowSystem>();
    return *installed;
}

// The caller receives the previous system, or null if none was installed yet. Passing null empties
// the slot, so the next query builds a default again.
std::unique_ptr<WindowSystem> SetWindowSystem(std::unique_ptr<WindowSystem> system) {
    return std::exchange(InstalledWindowSystem(), std::move(system));
}

// Does not touch a system already installed; the factory is consulted only when the slot is empty.
void SetDefaultWindowSystem(std::function<std::unique_ptr<WindowSystem>()> factory) {
    DefaultWindowSystem() = std::move(factory);
}
