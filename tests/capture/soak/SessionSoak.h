#pragma once
// Random but well-formed input to live capture sessions through their real entry points,
// with the tool forms' invariants checked after every step. Everything random comes from
// one generator, so a seed replays its session exactly.

#include "capture/CopyScreenFrm.h"

#include <QPointer>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>

struct SoakFailure {
    long long Step = 0;
    std::string Invariant;
    // The last steps taken, oldest first.
    std::string RecentSteps;
};

class SessionSoak {
public:
    // Opens a shown overlay; called again whenever a capture has ended.
    using Opener = std::function<TCopyScreenForm*()>;

    SessionSoak(unsigned seed, Opener open, const QStringList& errors);
    ~SessionSoak();

    // Runs steps until one breaks an invariant. The last step may end the capture with Esc.
    std::optional<SoakFailure> Run(long long steps);
    // Captures opened so far, the first included.
    int Captures() const { return FCaptures; }
    // How many steps of each kind were taken, for the summary.
    std::string Mix() const;

private:
    enum class Action {
        OverlayMove,
        OverlayPress,
        OverlayRelease,
        OverlayRightPress,
        OverlayDoubleClick,
        OverlayKey,
        ToolPick,
        SizePick,
        PaletteMove,
        PalettePress,
        PaletteLeave,
        CanvasMove,
        CanvasPress,
        CanvasRelease,
        TypeText,
        Undo,
        Finish,
        Close,
        Escape,
        Count,
    };

    Action Choose(bool last);
    void Do(Action action);
    // The first broken invariant, or nothing.
    std::optional<std::string> Check() const;
    std::optional<std::string> CheckEnded() const;
    void OpenCapture();
    void Note(const QString& step);

    int Uniform(int low, int high);
    bool Chance(double p);
    TPoint OverlayPoint();
    TPoint CanvasPoint();
    void SendOverlay(unsigned msg, TPoint p, WPARAM keys);
    void SendCanvas(unsigned msg, TPoint p, WPARAM keys);

    std::mt19937 FRandom;
    Opener FOpen;
    const QStringList& FErrors;
    QPointer<TCopyScreenForm> FOverlay;
    class ChoosingMenu;
    ChoosingMenu* FMenu = nullptr;
    int FCaptures = 0;
    bool FOverlayHeld = false;
    bool FCanvasHeld = false;
    bool FReleased = false;
    TPoint FPointer{0, 0};
    TPoint FCanvasPointer{0, 0};
    TPoint FPalettePointer{0, 0};
    std::deque<QString> FRecent;
    std::array<long long, size_t(Action::Count)> FTaken{};
};
