/*
 * Lists the visible windows once, at construction, and then turns mouse messages into a selection
 * rectangle that can snap to one of them. The enumeration callbacks fill three parallel lists,
 * children ahead of their top-level window, and FindHandleRect takes the first entry under the
 * pointer. A press moves the state from PeEdit to Editing and the release to okEdit; later drags
 * go through ReEditing and back. The handlers change the two corner points, and UpdateCtrlRects
 * derives the bounds and handle squares from them.
 */
#include "selection/U_SnapRect.h"

#include "platform/ui/Screen.h"
#include "platform/winapi/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

QStringList* WndRectList = nullptr;
QStringList* WndDescList = nullptr;
int LastTopIndex = 0;

namespace {

// WndRectList parsed, entry for entry, so that a pointer move does not parse 1,000 texts.
std::vector<TRect> WndRects;

const QString TopLevelLabel = QStringLiteral("父窗口:");
const QString ChildLabel = QStringLiteral("子控件");
const QString SkippedClass = QStringLiteral("TShowdownForm");
constexpr int ClassNameLength = 256;

// Handle centres in halves of the width and height from the top-left corner, clockwise
// from that corner; index 0, the body, has none.
struct HandleCentre {
    int HalfWidths;
    int HalfHeights;
};
constexpr std::array<HandleCentre, 9> HandleCentres = {
    {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}};

// Cursor for each NCHitTest value from -1 to 8.
constexpr std::array<TCursor, 10> HandleCursors = {crDefault,  crSizeAll, crSizeNWSE, crSizeNS,
                                                   crSizeNESW, crSizeWE,  crSizeNWSE, crSizeNS,
                                                   crSizeNESW, crSizeWE};

QString RectText(const TRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

// Inserts a window at index (clamped to the list, since LastTopIndex may be left over from
// an earlier, longer list) and returns where it went.
int InsertWindow(int index, const TRect& rect, const QString& description) {
    index = std::clamp(index, 0, static_cast<int>(WndRectList->size()));
    const QString text = RectText(rect);
    WndRectList->insert(index, text);
    // A child of class Edit at 10,20,110,40 is described as "子控件Edit:10,20,110,40". The three
    // inserts belong together, since one index serves all the lists.
    WndDescList->insert(index, description + text);
    WndRects.insert(WndRects.begin() + index, rect);
    return index;
}

QString ClassNameOf(HWND hwnd) {
    wchar_t className[ClassNameLength];
    GetClassNameW(hwnd, className, ClassNameLength);
    return QString::fromWCharArray(className);
}

bool Is(const TShapeEditStat& stat, TEditStat member) {
    return stat == TShapeEditStat{member};
}

} // namespace

TRect CtrlRectAt(int X, int Y) {
    TRect r = Rect(X, Y, X, Y);
    InflateRect(r, 2, 2);
    return r;
}

void StrToRect(const QString& S, TRect& R) {
    const QStringList items = S.split(QLatin1Char(','));
    int* fields[] = {&R.Left, &R.Top, &R.Right, &R.Bottom};
    // Missing items leave their fields of R as they were, text that is no number gives 0, and
    // items after the fourth are ignored.
    for (int i = 0; i < 4 && i < items.size(); ++i)
        *fields[i] = items[i].trimmed().toInt();
}

BOOL EnumTopWindowProc(HWND hwnd, LPARAM) {
    const QString className = ClassNameOf(hwnd);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // TRUE only means "go on to the next window". Leaving here also skips the window's
    // descendants, because EnumChildWindows is not reached.
    if (!(style & WS_VISIBLE) || (style & WS_MINIMIZE))
        return TRUE;
    if (className == SkippedClass)
        return TRUE;
    TRect r;
    // The size before the insert is the new entry's own index, so LastTopIndex points at this
    // window until its children push it back. It must be set before the children are enumerated.
    if (GetWindowRect(hwnd, &r) && r.Left < r.Right)
        LastTopIndex =
            InsertWindow(WndRectList->size(), r, TopLevelLabel + className + QLatin1Char(':'));
    EnumChildWindows(hwnd, EnumChildWindowProc, 0);
    return TRUE;
}

BOOL EnumChildWindowProc(HWND hwnd, LPARAM) {
    const QString className = ClassNameOf(hwnd);
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))
        return TRUE;
    TRect r;
    if (!GetWindowRect(hwnd, &r) || r.Left >= r.Right)
        return TRUE;
    // LastTopIndex stays put, so each child lands ahead of those before it: with index 3, two
    // children end up as second child at 3, first child at 4 and top-level window at 5. A search
    // from the front therefore meets the children before the window that contains them.
    InsertWindow(LastTopIndex, r, ChildLabel + className + QLatin1Char(':'));
    return TRUE;
}

TSnapRect::TSnapRect(QObject* AOwner) : TControl(AOwner) {
    delete WndRectList;
    delete WndDescList;
    WndRectList = new QStringList;
    WndDescList = new QStringList;
    BuildWindowList();
}

TSnapRect::~TSnapRect() {
    delete WndRectList;
    delete WndDescList;
    // The null is what FindHandleRect tests for, and it lets the next constructor delete the
    // pointers again without harm.
    WndRectList = nullptr;
    WndDescList = nullptr;
    WndRects.clear();
}

void TSnapRect::BuildWindowList() {
    WndRectList->clear();
    WndDescList->clear();
    WndRects.clear();
    EnumWindows(EnumTopWindowProc, 0);
}

void TSnapRect::FindHandleRect(const TPoint& P) {
    if (WndRectList == nullptr || WndRectList->isEmpty())
        return;
    FHandleRect = Rect(0, 0, 0, 0);
    FCaptureHandleRect = false;
    // Equal lengths are taken to mean that WndRects matches the texts entry for entry; otherwise
    // the texts are parsed one by one.
    const bool parsed = WndRects.size() == static_cast<std::size_t>(WndRectList->size());
    for (qsizetype i = 0; i < WndRectList->size(); ++i) {
        TRect r;
        if (parsed)
            r = WndRects[i];
        else
            StrToRect((*WndRectList)[i], r);
        // The first hit ends the search, so list order decides between overlapping windows.
        // Without a hit the rectangle stays empty, while FRectClassStr keeps the last description
        // found.
        if (PtInRect(r, P)) {
            FCaptureHandleRect = true;
            FRectClassStr = (*WndDescList)[i];
            FHandleRect = r;
            return;
        }
    }
}

void TSnapRect::UpdateCtrlRects() {
    const int left = std::min(TopLeft.X, BottomRight.X);
    const int top = std::min(TopLeft.Y, BottomRight.Y);
    const int right = std::max(TopLeft.X, BottomRight.X);
    const int bottom = std::max(TopLeft.Y, BottomRight.Y);
    // The bounds are set first because everything below reads them back. The corner points
    // themselves stay unsorted, so a drag can cross over the opposite side and return.
    SetBounds(left, top, right - left, bottom - top);
    FCtrlRectList[0] = BoundsRect();
    // The far side is the full size, not two truncated halves.
    const auto along = [](int start, int size, int halves) {
        // With start 10 and size 5, halves 0, 1 and 2 give 10, 12 and 15; 5 / 2 * 2 would put the
        // last at 14.
        return halves == 2 ? start + size : start + size / 2 * halves;
    };
    for (int i = 1; i < 9; ++i)
        FCtrlRectList[i] = CtrlRectAt(along(Left(), Width(), HandleCentres[i].HalfWidths),
                                      along(Top(), Height(), HandleCentres[i].HalfHeights));
}

void TSnapRect::BeginSnap() {
    TopLeft = BottomRight = MoveStart = MoveEnd = TPoint{0, 0};
    UpdateCtrlRects();
    EditStat = {PeEdit};
    FBmpEditing = false;
    FCaptureHandleRect = false;
    Screen->SetCursor(crDefault);
    FHandleRect = Rect(0, 0, 0, 0);
}

bool TSnapRect::SizeChanging() const {
    return Is(EditStat, Editing) || Is(EditStat, ReEditing);
}

void TSnapRect::OnMouseMessage(TMessage& Message) {
    // Stored before the dispatch, since the handlers take the pointer position from this field.
    FCurMousePt = {LParamX(Message.LParam), LParamY(Message.LParam)};
    switch (Message.Msg) {
    case WM_MOUSEMOVE:
        MouseMove();
        break;
    case WM_LBUTTONDOWN:
        LeftButtonDown();
        break;
    case WM_LBUTTONUP:
        LeftButtonUp();
        break;
    case WM_LBUTTONDBLCLK:
        LeftButtonDblClk();
        break;
    case WM_RBUTTONDOWN:
        RightButtonDown();
        break;
    default:
        break;
    }
}

void TSnapRect::MouseMove() {
    if (FBmpEditing) {
        SetCursor(crCross);
        return;
    }
    if (Is(EditStat, PeEdit)) {
        FindHandleRect(FCurMousePt);
    } else if (Is(EditStat, Editing)) {
        BottomRight = FCurMousePt;
        // While the snap holds, BottomRight follows the pointer but the bounds are left alone. For
        // a window ending at (500, 400), a pointer at (495, 392) keeps the snap and one at (489,
        // 400) drops it, being 11 away.
        if (FCaptureHandleRect) {
            // The snap holds only while the pointer stays near the window's bottom-right
            // corner; once dropped it stays dropped for this drag.
            if (std::abs(FHandleRect.Bottom - FCurMousePt.Y) > 10 ||
                std::abs(FHandleRect.Right - FCurMousePt.X) > 10)
                FCaptureHandleRect = false;
        } else {
            UpdateCtrlRects();
        }
    } else if (Is(EditStat, okEdit)) {
        NCHitTest = -1;
        // The last hit wins: the body, entry 0, overlaps the inner part of the handles, so a
        // handle must be able to replace it.
        for (int i = 0; i < 9; ++i)
            if (PtInRect(FCtrlRectList[i], FCurMousePt))
                NCHitTest = i;
        // The shift by one makes room for -1 at index 0; handle 4, the middle of the right side,
        // reads entry 5, crSizeWE.
        SetCursor(HandleCursors[NCHitTest + 1]);
    } else if (Is(EditStat, ReEditing)) {
        MoveOrResize();
    }
}

void TSnapRect::MoveOrResize() {
    MoveEnd = FCurMousePt;
    const int dX = MoveEnd.X - MoveStart.X;
    const int dY = MoveEnd.Y - MoveStart.Y;
    switch (NCHitTest) {
    case 0: {
        // The size is taken before TopLeft changes, so that stopping at a screen edge shifts the
        // region without shrinking it. On a screen 1920 wide, a region 200 wide dragged to left
        // 1800 would end at 2000, and is put at 1720 to 1920.
        const int w = std::abs(BottomRight.X - TopLeft.X);
        const int h = std::abs(BottomRight.Y - TopLeft.Y);
        TopLeft = {std::max(TopLeft.X + dX, 0), std::max(TopLeft.Y + dY, 0)};
        BottomRight = {TopLeft.X + w, TopLeft.Y + h};
        const int screenWidth = Screen->Width();
        const int screenHeight = Screen->Height();
        if (BottomRight.X > screenWidth) {
            BottomRight.X = screenWidth;
            TopLeft.X = screenWidth - w;
        }
        if (BottomRight.Y > screenHeight) {
            BottomRight.Y = screenHeight;
            TopLeft.Y = screenHeight - h;
        }
        // dX and dY count from the previous move, so the anchor has to advance; otherwise the
        // distance already covered would be added again.
        MoveStart = MoveEnd;
        break;
    }
    case 1:
        // The handles that assign the pointer position directly need no anchor. Handles 3 and 7
        // add distances instead, and so advance MoveStart as the body does.
        TopLeft = MoveEnd;
        break;
    case 2:
        TopLeft.Y = MoveEnd.Y;
        break;
    case 3:
        TopLeft.Y += dY;
        BottomRight.X += dX;
        MoveStart = MoveEnd;
        break;
    case 4:
        BottomRight.X = MoveEnd.X;
        break;
    case 5:
        BottomRight = MoveEnd;
        break;
    case 6:
        BottomRight.Y = MoveEnd.Y;
        break;
    case 7:
        TopLeft.X += dX;
        BottomRight.Y += dY;
        MoveStart = MoveEnd;
        break;
    case 8:
        TopLeft.X = MoveEnd.X;
        break;
    default:
        break;
    }
    UpdateCtrlRects();
}

void TSnapRect::LeftButtonDown() {
    if (FBmpEditing && OnLeftMouseDown) {
        RaiseEvent(OnLeftMouseDown, this);
        return;
    }
    if (Is(EditStat, PeEdit)) {
        EditStat = {Editing};
        // FCaptureHandleRect is left as the last hover set it, which is how the window under the
        // pointer carries over into the drag.
        TopLeft = BottomRight = FCurMousePt;
    } else if (Is(EditStat, okEdit)) {
        EditStat = {ReEditing};
        MoveStart = MoveEnd = FCurMousePt;
    }
}

void TSnapRect::LeftButtonUp() {
    if (!SizeChanging())
        return;
    // A snap that survived the drag replaces the dragged corners, so a plain click on a window
    // selects all of it.
    if (FCaptureHandleRect) {
        TopLeft = {FHandleRect.Left, FHandleRect.Top};
        BottomRight = {FHandleRect.Right, FHandleRect.Bottom};
    }
    EditStat = {okEdit};
    const TPoint minima{std::min(TopLeft.X, BottomRight.X), std::min(TopLeft.Y, BottomRight.Y)};
    const TPoint maxima{std::max(TopLeft.X, BottomRight.X), std::max(TopLeft.Y, BottomRight.Y)};
    TopLeft = minima;
    BottomRight = maxima;
    if (FCaptureHandleRect) {
        UpdateCtrlRects();
        // Cleared once used, or the release after a later move or resize would throw the region
        // back onto this window.
        FCaptureHandleRect = false;
    }
    RaiseEvent(OnLeftMouseUp, this);
}

void TSnapRect::LeftButtonDblClk() {
    // The first click of the pair has already been released, which leaves okEdit; a double click
    // on a snapped window thus both selects and confirms it.
    if (Is(EditStat, okEdit))
        RaiseEvent(onSnapOK, this);
    Screen->SetCursor(crDefault);
}

void TSnapRect::RightButtonDown() {
    if (!Is(EditStat, okEdit)) {
        RaiseEvent(onCancel, this);
        return;
    }
    if (PtInRect(BoundsRect(), FCurMousePt) && OnRightMouseDown) {
        RaiseEvent(OnRightMouseDown, this);
    } else {
        // Reset before the event, so that the SnapAgain handler finds the state already back at
        // PeEdit.
        BeginSnap();
        RaiseEvent(SnapAgain, this);
    }
}
