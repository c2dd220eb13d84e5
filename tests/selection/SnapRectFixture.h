#pragma once
// A selection rectangle on an 800 x 600 in-memory desktop with an in-memory window tree,
// driven by mouse messages as the overlay forwards them, with its events recorded.

#include "platform/ui/Desktop.h"
#include "platform/ui/Screen.h"
#include "platform/winapi/WindowSystem_memory.h"
#include "selection/U_SnapRect.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;

struct Input {
    unsigned Msg;
    int X;
    int Y;
};

inline Input Move(int x, int y) {
    return {WM_MOUSEMOVE, x, y};
}
inline Input Down(int x, int y) {
    return {WM_LBUTTONDOWN, x, y};
}
inline Input Up(int x, int y) {
    return {WM_LBUTTONUP, x, y};
}
inline Input DblClk(int x, int y) {
    return {WM_LBUTTONDBLCLK, x, y};
}
inline Input RightDown(int x, int y) {
    return {WM_RBUTTONDOWN, x, y};
}

// A raised event, with the state the handler saw.
struct Raised {
    std::string Name;
    TShapeEditStat Stat;
    bool BmpEditing;
};

class SnapRectTest : public testing::Test {
protected:
    void SetUp() override {
        if (Screen == nullptr)
            Screen = new TScreen;
        SetDesktop(std::make_unique<MemoryDesktop>(
            QImage(ScreenWidth, ScreenHeight, QImage::Format_RGB32)));
        LastTopIndex = 0;
    }
    void TearDown() override {
        Snap.reset();
        SetWindowSystem(nullptr);
    }

    // Builds the control over the windows added to Windows so far, with every event recorded.
    TSnapRect& Make() {
        SetWindowSystem(std::make_unique<MemoryWindowSystem>(Windows));
        Snap.reset(); // one at a time: the window list is shared
        Snap = std::make_unique<TSnapRect>(nullptr);
        Events.clear();
        const auto record = [this](const char* name) {
            return [this, name](TObject* sender) {
                EXPECT_EQ(sender, Snap.get()) << name;
                Events.push_back({name, Snap->EditStat, Snap->BmpEditing()});
            };
        };
        Snap->onCancel = record("onCancel");
        Snap->onSnapOK = record("onSnapOK");
        Snap->OnRightMouseDown = record("OnRightMouseDown");
        Snap->OnLeftMouseUp = record("OnLeftMouseUp");
        Snap->OnLeftMouseDown = record("OnLeftMouseDown");
        Snap->SnapAgain = record("SnapAgain");
        return *Snap;
    }
    TSnapRect& MakeSnapping() {
        Make().BeginSnap();
        return *Snap;
    }

    void Send(const Input& input) {
        TMessage message;
        message.Msg = input.Msg;
        message.LParam = MakePointLParam(input.X, input.Y);
        Snap->OnMouseMessage(message);
    }
    void Send(std::initializer_list<Input> inputs) {
        for (const Input& input : inputs)
            Send(input);
    }
    // Drags out a region from (l, t) to (r, b) and lets go; clears the recorded events.
    void MakeRegion(int l, int t, int r, int b) {
        Send({Move(l, t), Down(l, t), Move(r, b), Up(r, b)});
        Events.clear();
    }
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const Raised& e : Events)
            names.push_back(e.Name);
        return names;
    }

    MemoryWindowSystem Windows;
    std::unique_ptr<TSnapRect> Snap;
    std::vector<Raised> Events;
};

inline std::vector<QString> ToVector(const QStringList* list) {
    return list ? std::vector<QString>(list->begin(), list->end()) : std::vector<QString>();
}

inline void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
inline void PrintTo(const TPoint& p, std::ostream* os) {
    *os << "(" << p.X << ", " << p.Y << ")";
}
inline void PrintTo(const TShapeEditStat& s, std::ostream* os) {
    static const char* names[] = {"PeEdit", "Editing", "okEdit", "ReEditing"};
    *os << "[";
    const char* sep = "";
    for (int i = 0; i < 4; ++i)
        if (s.Contains(static_cast<TEditStat>(i))) {
            *os << sep << names[i];
            sep = ", ";
        }
    *os << "]";
}
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
