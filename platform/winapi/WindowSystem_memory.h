#pragma once
// An in-memory window tree for tests: windows in the order given, facts as set.

#include "platform/winapi/WindowSystem.h"

#include <map>

struct MemoryWindow {
    std::wstring ClassName;
    TRect Rect;
    bool Visible = true;
    bool Minimized = false;
    // The rectangle cannot be read (GetWindowRect fails) while the window is still listed.
    bool RectUnreadable = false;
    // Listed by its parent, but every question about it fails: it closed while the list
    // was being walked.
    bool Gone = false;
};

class MemoryWindowSystem : public WindowSystem {
public:
    // Adds a top-level window below those added before; handles count up from 0x100.
    HWND AddTopLevel(MemoryWindow window);
    // Adds a child after the parent's earlier children (enumerated after them).
    HWND AddChild(HWND parent, MemoryWindow window);
    // The window's facts, to change them after adding.
    MemoryWindow& Window(HWND window) { return FWindows.at(window).Window; }
    // Takes the window and its descendants out of the tree.
    void Remove(HWND window);

    std::vector<HWND> TopLevelWindows() override { return FTopLevel; }
    std::vector<HWND> ChildWindows(HWND parent) override;
    std::optional<WindowFacts> Facts(HWND window) override;

private:
    struct Node {
        MemoryWindow Window;
        HWND Parent = 0;
        std::vector<HWND> Children;
    };
    HWND Add(HWND parent, MemoryWindow window);

    std::map<HWND, Node> FWindows;
    std::vector<HWND> FTopLevel;
    HWND FNext = 0x100;
};
