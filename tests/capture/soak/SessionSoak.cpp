/*
 * Drives the capture overlay and its tool forms with a seeded random stream of user input, and
 * checks after every step that the forms still agree with each other. Run opens a capture whenever
 * none is left, lets Choose pick an action that suits what is showing, has Do carry it out,
 * settles the event loop and then runs the checks. The held flags and last pointer positions carry
 * a drag from one step to the next, and Choose and Do both rely on them. The first broken rule
 * ends the run and is returned with the latest notes, which Do writes before it sends input.
 */
#include "tests/capture/soak/SessionSoak.h"

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"

#include <QCoreApplication>
#include <QTest>
#include <iterator>
#include <utility>
#include <vector>

// The overlay's pop-up menu without its modal loop: the soak says beforehand what the
// user picks, mostly nothing.
class SessionSoak::ChoosingMenu : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    // What the next opening of the menu returns; null means that nothing is picked. Each right
    // press sets it afresh.
    TMenuItem* Choice = nullptr;

protected:
    // Returns at once and ignores the menu and position, so a right press cannot block the soak
    // waiting for a user.
    TMenuItem* Run(QMenu&, int, int) override { return Choice; }
};

namespace {

// The thirteenth note pushes out the first, so a failure report stays short however long the run
// was.
constexpr size_t RecentKept = 12;

const char* Name(TEditStat stat) {
    // Indexed by the enumerator's value, so the order here must follow that of TEditStat.
    static const char* const names[] = {"PeEdit", "Editing", "okEdit", "ReEditing"};
    return names[stat];
}

// Compares the selection's whole state with each single state in turn. Anything that matches none
// of the four reads as PeEdit, which Check rejects while a tool form exists.
TEditStat StateOf(const TSnapRect& selection) {
    for (TEditStat s : {PeEdit, Editing, okEdit, ReEditing})
        if (selection.EditStat == TShapeEditStat{s})
            return s;
    return PeEdit;
}

// A picker that exists but is hidden counts as not showing; the null test has to come first.
bool PickerShowing() {
    return frmcolortool && frmcolortool->Showing();
}

bool TextBoxShowing() {
    return frmtextinput && frmtextinput->Showing();
}

// Lets deferred releases run, as the event loop does between two inputs.
void Settle() {
    // Work posted during one pass can be left for the next, hence more than one pass.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

std::string Describe(const TRect& r) {
    return QStringLiteral("(%1,%2)-(%3,%4)")
        .arg(r.Left)
        .arg(r.Top)
        .arg(r.Right)
        .arg(r.Bottom)
        .toStdString();
}

} // namespace

// Every random draw goes through the one generator seeded here. Adding, removing or reordering a
// draw therefore changes all later steps that a given seed produces.
SessionSoak::SessionSoak(unsigned seed, Opener open, const QStringList& errors)
    : FRandom(seed), FOpen(std::move(open)), FErrors(errors) {}

// The overlay may already be gone, in which case this deletes null, which does nothing. Settling
// afterwards lets releases that are still pending run before the soak itself goes.
SessionSoak::~SessionSoak() {
    delete FOverlay.data();
    Settle();
}

// Both ends are included, and low must not exceed high.
int SessionSoak::Uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(FRandom);
}

bool SessionSoak::Chance(double p) {
    return std::bernoulli_distribution(p)(FRandom);
}

void SessionSoak::Note(const QString& step) {
    // Do notes a step before acting on it, so after a failure the last line of the trace is the
    // step that broke the rule.
    FRecent.push_back(step);
    if (FRecent.size() > RecentKept)
        FRecent.pop_front();
}

void SessionSoak::OpenCapture() {
    FOverlay = FOpen();
    ++FCaptures;
    // The menu must be swapped in before any input is sent, or a right press would use the form's
    // own menu. It gets the overlay as its owner and is not deleted here.
    FMenu = new ChoosingMenu(FOverlay.data());
    FOverlay->PopupMenu1 = FMenu;
    // A new overlay has seen no press, so nothing held in the last capture may carry over.
    FOverlayHeld = FCanvasHeld = false;
    Note(QStringLiteral("open capture %1").arg(FCaptures));
}

// Returns the first failure with its step counted from zero, or nullopt once all steps have
// passed.
std::optional<SoakFailure> SessionSoak::Run(long long steps) {
    for (long long step = 0; step < steps; ++step) {
        if (!FOverlay)
            OpenCapture();
        // Cleared for each step, so that the check for a normalised region applies only right
        // after a release.
        FReleased = false;
        const Action action = Choose(step == steps - 1);
        ++FTaken[size_t(action)];
        Do(action);
        Settle();
        // Settling may have deleted the overlay. Then only the end of the capture can be checked,
        // and the next step opens a new one.
        const std::optional<std::string> broken = FOverlay ? Check() : CheckEnded();
        if (broken) {
            std::string recent;
            for (const QString& s : FRecent)
                recent += "  " + s.toStdString() + "\n";
            return SoakFailure{step, *broken, recent};
        }
    }
    return std::nullopt;
}

std::string SessionSoak::Mix() const {
    static const char* const names[] = {"overlay move",
                                        "overlay press",
                                        "overlay release",
                                        "overlay right press",
                                        "overlay double click",
                                        "overlay key",
                                        "tool",
                                        "size",
                                        "palette move",
                                        "palette press",
                                        "palette leave",
                                        "canvas move",
                                        "canvas press",
                                        "canvas release",
                                        "typing",
                                        "undo",
                                        "finish",
                                        "exit",
                                        "Esc"};
    // Catches a missing or extra name but not a wrong order: the names must follow the order of
    // Action.
    static_assert(std::size(names) == size_t(Action::Count));
    std::string mix;
    for (size_t i = 0; i < FTaken.size(); ++i)
        mix += std::string(mix.empty() ? "" : ", ") + names[i] + " " + std::to_string(FTaken[i]);
    return mix;
}

// ---- Choosing a step -------------------------------------------------------------------

SessionSoak::Action SessionSoak::Choose(bool last) {
    // A closed overlay waits for its release; only moves reach it meanwhile.
    if (!FOverlay->Showing())
        return Action::OverlayMove;
    // Half of the runs end with Esc, even in the middle of a drag, since this comes before the
    // held buttons. Chance is drawn on the last step only, so earlier steps do not depend on it.
    if (last && Chance(0.5))
        return Action::Escape;
    // A held button is moved and released before anything else happens.
    if (FOverlayHeld)
        return Chance(0.6) ? Action::OverlayMove : Action::OverlayRelease;
    // With 0.8 for a move, a canvas drag averages 0.8 / 0.2 = 4 moves before its release; an
    // overlay drag averages 0.6 / 0.4 = 1.5.
    if (FCanvasHeld)
        return Chance(0.8) ? Action::CanvasMove : Action::CanvasRelease;

    // Every message to the overlay repaints and pauses it; once a region exists most steps
    // go to the tool forms.
    const bool toolbar = frmcapturetool && frmcapturetool->Showing();
    // Without a toolbar the weights add up to 6.7, so a move comes up about 60% of the time. With
    // the toolbar, picker and canvas showing, the overlay's rows shrink to 2.98 of 21.28 in all,
    // and a canvas press takes nearly half.
    const double overlay = toolbar ? 0.4 : 1.0;
    std::vector<std::pair<Action, double>> table = {
        {Action::OverlayMove, 4 * overlay},
        {Action::OverlayPress, 2 * overlay},
        {Action::OverlayRightPress, 0.1 * overlay},
        {Action::OverlayDoubleClick, 0.1 * overlay},
        {Action::OverlayKey, 0.5},
    };
    // Do uses the tool forms without testing for null, so each group of actions may enter the
    // table only while its form is showing. Finish and exit weigh little, so that a capture lives
    // long enough to gather edits.
    if (toolbar) {
        table.insert(table.end(), {{Action::ToolPick, 2},
                                   {Action::Undo, 1},
                                   {Action::Finish, 0.05},
                                   {Action::Close, 0.05}});
    }
    if (PickerShowing()) {
        table.insert(table.end(), {{Action::SizePick, 1},
                                   {Action::PaletteMove, 1},
                                   {Action::PalettePress, 1},
                                   {Action::PaletteLeave, 0.2}});
    }
    if (frmeditbmp && frmeditbmp->Showing())
        table.insert(table.end(), {{Action::CanvasMove, 2}, {Action::CanvasPress, 10}});
    // At 25 this outweighs the other rows together, so a text box usually receives some typing
    // before something closes it.
    if (TextBoxShowing())
        table.push_back({Action::TypeText, 25});

    std::vector<double> weights;
    for (const auto& row : table)
        weights.push_back(row.second);
    // The weights need not add up to 1. The index drawn is that of the row, so both vectors must
    // keep the same order.
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    return table[pick(FRandom)].first;
}

// ---- Taking a step ---------------------------------------------------------------------

// Mostly near the region's edges and handles, where the selection changes state.
TPoint SessionSoak::OverlayPoint() {
    const int SW = Screen->Width(), SH = Screen->Height();
    // A drag mostly continues within 60 pixels of the last point, and otherwise jumps anywhere.
    if (FOverlayHeld && Chance(0.8))
        return {FPointer.X + Uniform(-60, 60), FPointer.Y + Uniform(-60, 60)};
    const TSnapRect& s = *FOverlay->FSnapRect;
    // A region without any size has no edges to aim at.
    if (s.Width() + s.Height() > 0 && Chance(0.6)) {
        // Three columns by three rows give the corners, the edge middles and the centre. With a
        // left of 100 and a width of 80 the columns are 100, 140 and 180, each blurred by up to 6
        // pixels.
        const int xs[] = {s.Left(), s.Left() + s.Width() / 2, s.Left() + s.Width()};
        const int ys[] = {s.Top(), s.Top() + s.Height() / 2, s.Top() + s.Height()};
        return {xs[Uniform(0, 2)] + Uniform(-6, 6), ys[Uniform(0, 2)] + Uniform(-6, 6)};
    }
    // Reaches up to 20 pixels past the screen, to cover points outside the picture as well.
    return {Uniform(-20, SW + 20), Uniform(-20, SH + 20)};
}

TPoint SessionSoak::CanvasPoint() {
    const int W = frmeditbmp->Width(), H = frmeditbmp->Height();
    if (FCanvasHeld && Chance(0.8))
        return {FCanvasPointer.X + Uniform(-30, 30), FCanvasPointer.Y + Uniform(-30, 30)};
    // Values in braces are drawn from left to right, so x comes before y and a seed repeats the
    // same point.
    return {Uniform(-10, W + 10), Uniform(-10, H + 10)};
}

void SessionSoak::SendOverlay(unsigned msg, TPoint p, WPARAM keys) {
    // One action may send several messages, and the overlay may go after any of them, so each send
    // tests again.
    if (!FOverlay)
        return;
    TMessage message{msg, keys, MakePointLParam(p.X, p.Y), 0};
    FOverlay->Perform(message);
}

void SessionSoak::SendCanvas(unsigned msg, TPoint p, WPARAM keys) {
    if (!frmeditbmp)
        return;
    TMessage message{msg, keys, MakePointLParam(p.X, p.Y), 0};
    frmeditbmp->Perform(message);
}

void SessionSoak::Do(Action action) {
    switch (action) {
    case Action::OverlayMove:
        FPointer = OverlayPoint();
        Note(QStringLiteral("overlay move %1,%2").arg(FPointer.X).arg(FPointer.Y));
        SendOverlay(WM_MOUSEMOVE, FPointer, FOverlayHeld ? MK_LBUTTON : 0);
        break;
    case Action::OverlayPress:
        FPointer = OverlayPoint();
        Note(QStringLiteral("overlay press %1,%2").arg(FPointer.X).arg(FPointer.Y));
        // A real pointer arrives before it presses, so the overlay sees a move to the point first.
        SendOverlay(WM_MOUSEMOVE, FPointer, 0);
        FOverlayHeld = true;
        SendOverlay(WM_LBUTTONDOWN, FPointer, MK_LBUTTON);
        break;
    case Action::OverlayRelease:
        Note(QStringLiteral("overlay release %1,%2").arg(FPointer.X).arg(FPointer.Y));
        FOverlayHeld = false;
        FReleased = true;
        SendOverlay(WM_LBUTTONUP, FPointer, 0);
        break;
    case Action::OverlayRightPress: {
        FPointer = OverlayPoint();
        // From the menu the user mostly picks nothing, sometimes the clipboard.
        FMenu->Choice = Chance(0.2) ? FOverlay->C1 : nullptr;
        Note(QStringLiteral("overlay right press %1,%2%3")
                 .arg(FPointer.X)
                 .arg(FPointer.Y)
                 .arg(FMenu->Choice ? ", menu: clipboard" : ""));
        // The choice has to be set by now, because the menu hands it back as soon as it opens.
        SendOverlay(WM_MOUSEMOVE, FPointer, 0);
        SendOverlay(WM_RBUTTONDOWN, FPointer, MK_RBUTTON);
        SendOverlay(WM_RBUTTONUP, FPointer, 0);
        break;
    }
    case Action::OverlayDoubleClick:
        FPointer = OverlayPoint();
        Note(QStringLiteral("overlay double click %1,%2").arg(FPointer.X).arg(FPointer.Y));
        SendOverlay(WM_MOUSEMOVE, FPointer, 0);
        // The order in which Windows reports a double click: press, release, double click,
        // release. Both releases fall within this step, so the held flag stays false.
        SendOverlay(WM_LBUTTONDOWN, FPointer, MK_LBUTTON);
        SendOverlay(WM_LBUTTONUP, FPointer, 0);
        SendOverlay(WM_LBUTTONDBLCLK, FPointer, MK_LBUTTON);
        SendOverlay(WM_LBUTTONUP, FPointer, 0);
        FReleased = true;
        break;
    case Action::OverlayKey: {
        static const std::array<std::pair<Qt::Key, const char*>, 4> keys = {{
            {Qt::Key_A, "A"},
            {Qt::Key_Z, "Z"},
            {Qt::Key_Return, "Return"},
            {Qt::Key_Backspace, "Backspace"},
        }};
        // Uniform includes its upper end, hence the minus one.
        const auto& key = keys[size_t(Uniform(0, int(keys.size()) - 1))];
        Note(QStringLiteral("overlay key %1").arg(key.second));
        QTest::keyClick(FOverlay.data(), key.first);
        break;
    }
    case Action::ToolPick: {
        const int tool = Uniform(0, 4);
        Note(QStringLiteral("tool button %1").arg(tool));
        Tfrmcapturetool& bar = *frmcapturetool;
        switch (tool) {
        case 0:
            bar.pngbutton1Click(bar.pngbutton1);
            break;
        case 1:
            bar.PNGButton2Click(bar.PNGButton2);
            break;
        case 2:
            bar.PNGButton3Click(bar.PNGButton3);
            break;
        case 3:
            bar.PNGButton4Click(bar.PNGButton4);
            break;
        default:
            bar.PNGButton5Click(bar.PNGButton5);
            break;
        }
        break;
    }
    case Action::SizePick: {
        const int size = Uniform(0, 2);
        Note(QStringLiteral("size button %1").arg(size));
        Tfrmcolortool& picker = *frmcolortool;
        if (size == 0)
            picker.btnsmallClick(picker.btnsmall);
        else if (size == 1)
            picker.btnmiddleClick(picker.btnmiddle);
        else
            picker.btnbigClick(picker.btnbig);
        break;
    }
    case Action::PaletteMove:
    case Action::PalettePress: {
        Tfrmcolortool& picker = *frmcolortool;
        // A move always draws a new point inside the colour box; a press does so half of the time
        // and otherwise stays on the last point.
        if (action == Action::PaletteMove || Chance(0.5))
            FPalettePointer = {Uniform(0, picker.colorbox->Width() - 1),
                               Uniform(0, picker.colorbox->Height() - 1)};
        const TPoint p = FPalettePointer;
        Note(QStringLiteral("palette %1 %2,%3")
                 .arg(action == Action::PaletteMove ? "move" : "press")
                 .arg(p.X)
                 .arg(p.Y));
        // A press is preceded by a move to the same point, as with a real mouse.
        picker.colorboxMouseMove(picker.colorbox, 0, p.X, p.Y);
        if (action == Action::PalettePress)
            picker.colorboxMouseDown(picker.colorbox, mbLeft, ssLeft, p.X, p.Y);
        break;
    }
    case Action::PaletteLeave:
        Note("palette leave");
        frmcolortool->colorboxMouseLeave(frmcolortool->colorbox);
        break;
    case Action::CanvasMove:
        FCanvasPointer = CanvasPoint();
        Note(QStringLiteral("canvas move %1,%2").arg(FCanvasPointer.X).arg(FCanvasPointer.Y));
        SendCanvas(WM_MOUSEMOVE, FCanvasPointer, FCanvasHeld ? MK_LBUTTON : 0);
        break;
    case Action::CanvasPress:
        FCanvasPointer = CanvasPoint();
        Note(QStringLiteral("canvas press %1,%2").arg(FCanvasPointer.X).arg(FCanvasPointer.Y));
        SendCanvas(WM_MOUSEMOVE, FCanvasPointer, 0);
        FCanvasHeld = true;
        SendCanvas(WM_LBUTTONDOWN, FCanvasPointer, MK_LBUTTON);
        break;
    case Action::CanvasRelease:
        Note(QStringLiteral("canvas release %1,%2").arg(FCanvasPointer.X).arg(FCanvasPointer.Y));
        FCanvasHeld = false;
        SendCanvas(WM_LBUTTONUP, FCanvasPointer, 0);
        break;
    case Action::TypeText: {
        QPlainTextEdit* editor = frmtextinput->Memo1->Editor();
        // Of ten values, six type a word of one to six letters, two press Return and two press
        // Backspace.
        const int kind = Uniform(0, 9);
        if (kind < 6) {
            QString word;
            for (int i = Uniform(1, 6); i > 0; --i)
                word += QChar('a' + Uniform(0, 25));
            Note("type " + word);
            QTest::keyClicks(editor, word);
        } else if (kind < 8) {
            Note("type Return");
            QTest::keyClick(editor, Qt::Key_Return);
        } else {
            Note("type Backspace");
            QTest::keyClick(editor, Qt::Key_Backspace);
        }
        break;
    }
    case Action::Undo:
        // May come when there is nothing to undo; Check then still expects a counter that is not
        // negative.
        Note("undo");
        frmcapturetool->PNGButton7Click(frmcapturetool->PNGButton7);
        break;
    case Action::Finish:
        Note("finish button");
        frmcapturetool->btnokClick(frmcapturetool->btnok);
        break;
    case Action::Close:
        Note("exit button");
        frmcapturetool->btncloseClick(frmcapturetool->btnclose);
        break;
    case Action::Escape:
        Note("Esc");
        QTest::keyClick(FOverlay.data(), Qt::Key_Escape);
        break;
    case Action::Count:
        break;
    }
    // A capture that ended leaves no button held.
    if (!FOverlay || !FOverlay->Showing())
        FOverlayHeld = FCanvasHeld = false;
    // Nor does a canvas that went.
    if (!frmeditbmp)
        FCanvasHeld = false;
}

// ---- Invariants ------------------------------------------------------------------------

std::optional<std::string> SessionSoak::Check() const {
    if (!FErrors.isEmpty())
        return "an error box: " + FErrors.join(" | ").toStdString();
    // A closed overlay is on its way out; its forms are checked once it is gone.
    if (!FOverlay->Showing())
        return std::nullopt;
    const TSnapRect& s = *FOverlay->FSnapRect;
    const TEditStat state = StateOf(s);
    const TRect bounds = s.BoundsRect();
    // Asked only after a release, since a drag from (200,100) to (150,180) may have its corners
    // crossed until then.
    if (FReleased && state == okEdit &&
        (s.TopLeft.X > s.BottomRight.X || s.TopLeft.Y > s.BottomRight.Y ||
         bounds.Left > bounds.Right || bounds.Top > bounds.Bottom))
        return "the region is not normalised after a release: corners " +
               Describe({s.TopLeft.X, s.TopLeft.Y, s.BottomRight.X, s.BottomRight.Y}) +
               ", bounds " + Describe(bounds);

    if (frmeditbmp && frmeditbmp->EditCount() < 0)
        return "the canvas's undo counter is " + std::to_string(frmeditbmp->EditCount());

    // Canvas and picker come and go together: either one without the other is a failure.
    if ((frmeditbmp != nullptr) != PickerShowing())
        return std::string("the canvas ") + (frmeditbmp ? "exists" : "is missing") +
               " while the picker is " + (PickerShowing() ? "showing" : "not showing");
    if (frmcolortool && !frmcapturetool)
        return "the picker exists without the toolbar";
    if (frmtextinput && !frmeditbmp)
        return "the text box exists without the canvas";
    // Tool forms may exist only over a finished region or one being edited again.
    const bool anyToolForm = frmcapturetool || frmcolortool || frmeditbmp || frmtextinput;
    if (anyToolForm && state != okEdit && state != ReEditing)
        return std::string("a tool form exists with the selection in ") + Name(state);

    if (frmeditbmp) {
        // A bitmap without pixels has no size: a region of no width or no height gives an
        // empty working image.
        const TBitmap& work = frmeditbmp->oldbmp;
        const bool flat = s.Width() <= 0 || s.Height() <= 0;
        // A region of 80 x 0 wants an empty image, one of 80 x 60 wants exactly 80 x 60.
        if (flat ? !work.Empty() : work.Width() != s.Width() || work.Height() != s.Height())
            return QStringLiteral("the working image is %1 x %2 over a %3 x %4 region")
                .arg(work.Width())
                .arg(work.Height())
                .arg(s.Width())
                .arg(s.Height())
                .toStdString();
        const TRect canvas{frmeditbmp->Left(), frmeditbmp->Top(),
                           frmeditbmp->Left() + frmeditbmp->Width(),
                           frmeditbmp->Top() + frmeditbmp->Height()};
        // All four edges must match: bounds of (100,50)-(180,110) want a canvas at 100,50 that is
        // 80 wide and 60 high.
        if (canvas.Left != bounds.Left || canvas.Top != bounds.Top ||
            canvas.Right != bounds.Right || canvas.Bottom != bounds.Bottom)
            return "the canvas lies at " + Describe(canvas) + " over the region " +
                   Describe(bounds);
    }
    return std::nullopt;
}

// Once the overlay is gone, so are the forms it owned.
std::optional<std::string> SessionSoak::CheckEnded() const {
    if (!FErrors.isEmpty())
        return "an error box: " + FErrors.join(" | ").toStdString();
    // The form pointers must read null by now; a pointer left set counts as a form that survived.
    if (frmcapturetool || frmcolortool || frmeditbmp || frmtextinput)
        return "a tool form outlived the overlay";
    return std::nullopt;
}
