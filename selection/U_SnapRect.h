#pragma once
// The selection rectangle of the capture overlay and the window list it snaps to.
//
// The overlay forwards every mouse message to OnMouseMessage, repaints from the public state
// (EditStat, the bounds, CtrlRectList, HandleRect, CaptureHandleRect) and learns of the
// user's decisions only through the six events. The control never paints.

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h" // completes TControl::Parent()
#include "platform/winapi/WinTypes.h"

#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>

enum TEditStat { PeEdit, Editing, okEdit, ReEditing };

// A set of TEditStat values, bit n standing for value n. The state always holds exactly one
// member once BeginSnap has run, and is compared as a whole with a one-member set.
class TShapeEditStat {
public:
    constexpr TShapeEditStat() = default;
    constexpr TShapeEditStat(std::initializer_list<TEditStat> members) {
        for (TEditStat m : members)
            FBits |= 1u << m;
    }
    constexpr bool Contains(TEditStat member) const { return (FBits >> member) & 1u; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr unsigned Bits() const { return FBits; }
    friend constexpr bool operator==(TShapeEditStat, TShapeEditStat) = default;

private:
    unsigned FBits = 0;
};

// Hit rectangle of a handle centred on (X, Y): the point inflated by 2, so 4 x 4 pixels with
// the point as the third in each direction.
TRect CtrlRectAt(int X, int Y);

// Parses "Left,Top,Right,Bottom" as the window list writes it.
void StrToRect(const QString& S, TRect& R);

// The window list, taken once when a TSnapRect is constructed and freed when it is destroyed;
// shared by all instances, so there is one at a time.
// Entry i of WndRectList is a window's rectangle as text, entry i of WndDescList describes
// the same window. Only this unit writes them.
extern QStringList* WndRectList;
extern QStringList* WndDescList;
// Where the most recently listed top-level window went in WndRectList; its descendants are
// inserted there, ahead of it. Not reset when the list is rebuilt.
extern int LastTopIndex;

// Enumeration callbacks that fill the window list; they always return TRUE.
BOOL EnumTopWindowProc(HWND hwnd, LPARAM lParam);
BOOL EnumChildWindowProc(HWND hwnd, LPARAM lParam);

class TSnapRect : public TControl {
    Q_OBJECT
public:
    // Takes the window list (see WndRectList). The state stays empty until BeginSnap: only a
    // right press acts then, raising onCancel.
    explicit TSnapRect(QObject* AOwner);
    // Frees the window list.
    ~TSnapRect() override;

    // Starts over: [PeEdit], an empty region at (0, 0), no snap, BmpEditing off, the screen
    // cursor back to default. NCHitTest and RectClassStr are kept.
    void BeginSnap();
    // The single input: a mouse message (WM_MOUSEMOVE ... WM_RBUTTONDOWN act; others only
    // update CurMousePt), LParam carrying the pointer in client coordinates.
    void OnMouseMessage(TMessage& Message);
    // True while a drag is in progress ([Editing] or [ReEditing]).
    bool SizeChanging() const;

    // Pointer position of the last message.
    TPoint CurMousePt() const { return FCurMousePt; }
    // The window under the pointer while no region exists: its rectangle and description,
    // and whether the region snaps to it.
    bool CaptureHandleRect() const { return FCaptureHandleRect; }
    TRect HandleRect() const { return FHandleRect; }
    QString RectClassStr() const { return FRectClassStr; }
    // Annotation is in progress: the region is frozen, moves show a crosshair and a left
    // press only raises OnLeftMouseDown.
    bool BmpEditing() const { return FBmpEditing; }
    void SetBmpEditing(bool value) { FBmpEditing = value; }
    // Entry 0 is the bounds (the region body), 1 to 8 the handle squares clockwise from the
    // top-left corner.
    const std::array<TRect, 9>& CtrlRectList() const { return FCtrlRectList; }

    // Corners of the region; in any order during a drag, normalised (TopLeft the minima)
    // after every release. The bounds always hold the normalised region.
    TPoint TopLeft;
    TPoint BottomRight;
    // Drag anchor and current drag point while [ReEditing].
    TPoint MoveStart;
    TPoint MoveEnd;
    // Index into CtrlRectList under the pointer, -1 for none; found by moves in [okEdit] and
    // kept through the next drag, where it says what the drag does.
    int NCHitTest = 0;
    TShapeEditStat EditStat;

    // Raised with this control as Sender; an unassigned event is skipped.
    TNotifyEvent onCancel;         // right press in any state but [okEdit]
    TNotifyEvent onSnapOK;         // double click in [okEdit]
    TNotifyEvent OnRightMouseDown; // right press in [okEdit] inside the bounds
    TNotifyEvent OnLeftMouseUp;    // release after a drag, once the region is normalised
    TNotifyEvent OnLeftMouseDown;  // left press while BmpEditing
    TNotifyEvent SnapAgain;        // right press in [okEdit] outside the bounds, after BeginSnap

private:
    void BuildWindowList();
    void FindHandleRect(const TPoint& P);
    void UpdateCtrlRects();

    void MouseMove();
    void LeftButtonDown();
    void LeftButtonUp();
    void LeftButtonDblClk();
    void RightButtonDown();
    void MoveOrResize();

    TPoint FCurMousePt;
    std::array<TRect, 9> FCtrlRectList{};
    bool FBmpEditing = false;
    bool FCaptureHandleRect = false;
    TRect FHandleRect;
    QString FRectClassStr;
};
