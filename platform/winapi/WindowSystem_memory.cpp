/*
 * Keeps the tree as a map from handle to node, where a node names its parent and lists its
 * children, while top-level handles stand in a list of their own under parent 0. Adding and
 * removing must keep both directions in step. A window marked Gone stays in its parent's list but
 * answers like an unknown one.
 */
#include "platform/winapi/WindowSystem_memory.h"

#include <algorithm>

HWND MemoryWindowSystem::Add(HWND parent, MemoryWindow window) {
    const HWND handle = FNext++;
    FWindows.emplace(handle, Node{std::move(window), parent, {}});
    return handle;
}

HWND MemoryWindowSystem::AddTopLevel(MemoryWindow window) {
    const HWND handle = Add(0, std::move(window));
    FTopLevel.push_back(handle);
    return handle;
}

HWND MemoryWindowSystem::AddChild(HWND parent, MemoryWindow window) {
    // An unknown parent throws here, before anything is added. The reference survives the
    // insertion because a map's nodes do not move.
    Node& parentNode = FWindows.at(parent);
    const HWND handle = Add(parent, std::move(window));
    parentNode.Children.push_back(handle);
    return handle;
}

void MemoryWindowSystem::Remove(HWND window) {
    const auto it = FWindows.find(window);
    if (it == FWindows.end())
        return;
    // A copy, because each nested Remove erases its handle from the original list.
    const std::vector<HWND> children = it->second.Children;
    for (HWND child : children)
        Remove(child);
    std::vector<HWND>& siblings =
        it->second.Parent == 0 ? FTopLevel : FWindows.at(it->second.Parent).Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    // Erased last: the nested calls still look this node up as their parent.
    FWindows.erase(it);
}

std::vector<HWND> MemoryWindowSystem::ChildWindows(HWND parent) {
    const auto it = FWindows.find(parent);
    if (it == FWindows.end() || it->second.Window.Gone)
        return {};
    return it->second.Children;
}

std::optional<WindowFacts> MemoryWindowSystem::Facts(HWND window) {
    const auto it = FWindows.find(window);
    if (it == FWindows.end() || it->second.Window.Gone)
        return std::nullopt;
    const MemoryWindow& w = it->second.Window;
    WindowFacts facts{w.ClassName, w.Visible, w.Minimized, std::nullopt};
    if (!w.RectUnreadable)
        facts.Rect = w.Rect;
    return facts;
}
