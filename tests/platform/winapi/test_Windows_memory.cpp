// The window functions over an in-memory window tree: walking order, stopping, and what
// each function gives for windows that are gone.

#include "platform/winapi/WindowSystem_memory.h"
#include "platform/winapi/Windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// What a test hands to the callback through LPARAM. StopAt left at 0 matches none of the windows
// visited, so such a walk runs to its end.
struct Walk {
    std::vector<HWND> Seen;
    HWND StopAt = 0;
    std::function<void(HWND)> OnVisit;
};

// The window is recorded before the stop is decided, so the one that ends the walk is still in
// Seen.
BOOL Record(HWND hwnd, LPARAM lParam) {
    auto* walk = reinterpret_cast<Walk*>(lParam);
    walk->Seen.push_back(hwnd);
    if (walk->OnVisit)
        walk->OnVisit(hwnd);
    return hwnd == walk->StopAt ? FALSE : TRUE;
}

class WindowsTest : public testing::Test {
protected:
    // The window system is handed over with the move, so Tree is a plain pointer taken beforehand
    // and must not be used after TearDown. The tree is A with children A1 and A2, A11 below A1,
    // and B beside A.
    void SetUp() override {
        auto system = std::make_unique<MemoryWindowSystem>();
        Tree = system.get();
        SetWindowSystem(std::move(system));
        A = Tree->AddTopLevel({L"A", Rect(0, 0, 100, 100)});
        A1 = Tree->AddChild(A, {L"A1", Rect(1, 1, 50, 50)});
        A11 = Tree->AddChild(A1, {L"A11", Rect(2, 2, 10, 10)});
        A2 = Tree->AddChild(A, {L"A2", Rect(60, 1, 90, 50)});
        B = Tree->AddTopLevel({L"B", Rect(-10, -20, 30, 40)});
    }
    void TearDown() override { SetWindowSystem(nullptr); }

    MemoryWindowSystem* Tree = nullptr;
    HWND A = 0, A1 = 0, A11 = 0, A2 = 0, B = 0;
};

TEST_F(WindowsTest, EnumWindows_TopLevelInOrderAndStopsOnFalse) {
    Walk all;
    EXPECT_EQ(EnumWindows(Record, reinterpret_cast<LPARAM>(&all)), TRUE);
    EXPECT_THAT(all.Seen, ElementsAre(A, B));

    Walk stopped{{}, A, {}};
    // FALSE here reports that the callback broke off the walk, not that the call went wrong.
    EXPECT_EQ(EnumWindows(Record, reinterpret_cast<LPARAM>(&stopped)), FALSE);
    EXPECT_THAT(stopped.Seen, ElementsAre(A));
}

TEST_F(WindowsTest, EnumChildWindows_EachWindowBeforeItsChildren) {
    Walk walk;
    EnumChildWindows(A, Record, reinterpret_cast<LPARAM>(&walk));
    EXPECT_THAT(walk.Seen, ElementsAre(A1, A11, A2));

    Walk stopped{{}, A11, {}};
    // A stop deep in the tree ends the whole walk, so A2, the sibling of A11's parent, is not
    // visited.
    EXPECT_EQ(EnumChildWindows(A, Record, reinterpret_cast<LPARAM>(&stopped)), FALSE);
    EXPECT_THAT(stopped.Seen, ElementsAre(A1, A11));

    Walk none;
    EnumChildWindows(B, Record, reinterpret_cast<LPARAM>(&none));
    EXPECT_THAT(none.Seen, IsEmpty());

    Walk topLevel;
    // With 0 for the parent the walk covers the top-level windows alone and does not go down into
    // A's children.
    EnumChildWindows(0, Record, reinterpret_cast<LPARAM>(&topLevel));
    EXPECT_THAT(topLevel.Seen, ElementsAre(A, B));
}

// The walk follows the tree as it was when it began; a window closed meanwhile is visited
// but every question about it fails.
TEST_F(WindowsTest, WindowClosedDuringTheWalk_IsStillVisitedButUnreadable) {
    Walk walk;
    walk.OnVisit = [&](HWND hwnd) {
        // A1 comes before A2 in the walk, so A2 is removed while its visit is still to come.
        if (hwnd == A1)
            Tree->Remove(A2);
    };

    EnumChildWindows(A, Record, reinterpret_cast<LPARAM>(&walk));

    EXPECT_THAT(walk.Seen, ElementsAre(A1, A11, A2));
    // The sevens show that a failed call leaves the caller's rectangle as it was.
    TRect r{7, 7, 7, 7};
    EXPECT_EQ(GetWindowRect(A2, &r), FALSE);
    EXPECT_EQ(r, Rect(7, 7, 7, 7));
}

TEST_F(WindowsTest, GetClassNameW_CutsToBufferAndTerminates) {
    Tree->Window(A).ClassName = L"ALongClassName";
    wchar_t buffer[8];
    // Filled with a visible character, so that a missing terminator would spoil the string
    // comparison.
    std::fill(std::begin(buffer), std::end(buffer), L'x');

    // Eight places hold seven characters and the terminator, so the name is cut to "ALongCl"; the
    // returned count leaves the terminator out.
    EXPECT_EQ(GetClassNameW(A, buffer, 8), 7);
    EXPECT_EQ(std::wstring(buffer), L"ALongCl");
    EXPECT_EQ(GetClassNameW(B, buffer, 8), 1);
    EXPECT_EQ(std::wstring(buffer), L"B");
}

struct StyleCase {
    const char* Name;
    bool Visible;
    bool Minimized;
    LONG Style;
};

TEST_F(WindowsTest, GetWindowLongW_StyleBits) {
    // The two flags are independent: a minimised window keeps WS_VISIBLE unless it is hidden as
    // well.
    const StyleCase cases[] = {{"shown", true, false, WS_VISIBLE},
                               {"hidden", false, false, 0},
                               {"minimised", true, true, WS_VISIBLE | WS_MINIMIZE},
                               {"minimised and hidden", false, true, WS_MINIMIZE}};
    for (const StyleCase& c : cases) {
        Tree->Window(A).Visible = c.Visible;
        Tree->Window(A).Minimized = c.Minimized;
        EXPECT_EQ(GetWindowLongW(A, GWL_STYLE), c.Style) << c.Name;
    }
    EXPECT_EQ(GetWindowLongW(A, -20), 0); // only the style is answered
}

TEST_F(WindowsTest, GoneWindow_EveryFunctionFails) {
    // B is still in the tree but marked as gone, while the handle below was never in it; both must
    // fail in the same way.
    Tree->Window(B).Gone = true;
    const HWND never = 0xdead;
    for (HWND w : {B, never}) {
        wchar_t buffer[4] = L"xyz";
        TRect r{1, 2, 3, 4};
        Walk walk;
        EXPECT_EQ(GetClassNameW(w, buffer, 4), 0);
        // The buffer is emptied on failure, unlike the rectangle below, which keeps its old
        // values.
        EXPECT_EQ(buffer[0], L'\0');
        EXPECT_EQ(GetWindowLongW(w, GWL_STYLE), 0);
        EXPECT_EQ(GetWindowRect(w, &r), FALSE);
        EXPECT_EQ(r, Rect(1, 2, 3, 4));
        EnumChildWindows(w, Record, reinterpret_cast<LPARAM>(&walk));
        EXPECT_THAT(walk.Seen, IsEmpty());
    }
    TRect r;
    // A still answers, so losing one window does not affect the others.
    EXPECT_EQ(GetWindowRect(A, &r), TRUE);
    EXPECT_EQ(r, Rect(0, 0, 100, 100));
}

} // namespace
