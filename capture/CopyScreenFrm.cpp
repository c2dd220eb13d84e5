#include "capture/CopyScreenFrm.h"
#include "capture/StartupTrace.h"

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"
#include "platform/ui/AnimatedCursor.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/ImageWriters.h"
#include "platform/ui/JpegImage.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SysUtils.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QThread>
#include <algorithm>
#include <future>

TCopyScreenForm* CopyScreenForm = nullptr;

namespace {

constexpr int VeilAlpha = 160;
constexpr int LabelAlpha = 64;
constexpr int MagnifierWidth = 122;
constexpr int MagnifierHeight = 127;
constexpr int RepaintPauseMs = 15;

// The handle squares are drawn 2 pixels around the region's edges.
constexpr int HandleReach = 2;

QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// The pixels of a rectangle inside a 32-bit image, shared rather than copied: the image
// itself, or a read-only view of its rows that holds a share of them. As with any shared
// image, whichever side is written to first copies.
QImage SharedRegion(const QImage& image, const TRect& r) {
    if (r.Left == 0 && r.Top == 0 && r.Width() == image.width() && r.Height() == image.height())
        return image;
    auto* share = new QImage(image);
    return QImage(
        share->constScanLine(r.Top) + std::size_t(r.Left) * 4, r.Width(), r.Height(),
        share->bytesPerLine(), share->format(),
        [](void* kept) { delete static_cast<QImage*>(kept); }, share);
}

bool Inside(const TRect& r, const QImage& image) {
    return r.Left >= 0 && r.Top >= 0 && r.Right <= image.width() && r.Bottom <= image.height();
}

// Frees a tool form and clears its variable first. The form goes from the event loop, so
// a clean-up started by one of its own buttons returns into a live form.
template <class T> void FreeAndClear(T*& form) {
    if (!form)
        return;
    T* doomed = form;
    form = nullptr;
    doomed->Release();
}

} // namespace

TCopyScreenForm::TCopyScreenForm(QWidget* AOwner) : TForm(AOwner) {
    // The form resource creates this by class name.
    RegisterComponentClass(&TSavePictureDialog::staticMetaObject);
}

void TCopyScreenForm::FormCreate(TObject*) {
    FAlwaysOnTop = true;
    SetDoubleBuffered(true);
    // The veil covers every pixel of each frame.
    SetOpaquePaint(true);
    SetWindowState(wsMaximized);
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetColor(clBlack);
    FBitScreen = std::make_unique<TBitmap>();

    FSnapRect = new TSnapRect(this);
    FSnapRect->SetParent(this);
    FSnapRect->onCancel = [this](TObject* s) { SnapRectCancel(s); };
    FSnapRect->onSnapOK = [this](TObject* s) { SnapRectSnapOK(s); };
    FSnapRect->OnRightMouseDown = [this](TObject* s) { SnapRectRightMouseDown(s); };
    FSnapRect->OnLeftMouseUp = [this](TObject* s) { SnapRectLeftMouseUp(s); };
    FSnapRect->OnLeftMouseDown = [this](TObject* s) { SnapRectLeftMouseDown(s); };
    FSnapRect->SnapAgain = [this](TObject* s) { SnapRectSnapAgain(s); };

    AppPath = ExtractFilePath(QCoreApplication::applicationFilePath());
    // A missing or broken cursor file leaves number 1 undefined: the default arrow shows.
    Screen->SetCursors(1, LoadCursorFromFileW(AppPath + "images/copyscreen.ani"));
    SetCursor(1);
    SCFileName.clear();
    MPng = std::make_unique<TPngImage>();
    MPng->LoadFromFile(AppPath + "images/glass.png");
}

void TCopyScreenForm::FormShow(TObject*) {
    // The first use of a font finds and loads the fonts: done while the screen is captured.
    std::future<QSize> textCell =
        std::async(std::launch::async,
                   [font = TFont{FontName(), FontHeight(), clWhite}] { return TextCell(font); });
    CaptureScreen(*FBitScreen);
    FSnapRect->BeginSnap();
    FTextCell = textCell.get();
    FLastDecorations = Decorations();
    FLastFrame = FrameState();
}

// A generous cell that covers any line the magnifier or the label writes; measured once,
// since pointer moves use it.
QSize TCopyScreenForm::TextCell(const TFont& font) {
    TCanvas probe;
    probe.Font = font;
    const QFontMetrics metrics(probe.QtFont());
    return {metrics.horizontalAdvance(QStringLiteral("RGB:255,255,255 -32768")), metrics.height()};
}

void TCopyScreenForm::CaptureScreen(TBitmap& Bitmap) {
    StartupMark("capture");
    Bitmap.SetImage(CurrentDesktop().CapturePrimaryScreen());
    StartupMark("captured");
}

void TCopyScreenForm::WndProc(TMessage& Message) {
    TForm::WndProc(Message);
    if (!Showing() || Message.Msg < WM_MOUSEFIRST || Message.Msg > WM_MOUSELAST)
        return;
    FSnapRect->OnMouseMessage(Message);
    // The handlers above may have closed the overlay. Once closed, it only waits for its
    // modal loop to end: a frame or a pause now would only delay the exit.
    if (!Showing() || ModalResult() != mrNone)
        return;
    // Only what differs between the last frame and this one is painted again, and nothing
    // when nothing does (a click on a finished region); the pixels are those of a whole
    // repaint.
    const TFrameState state = FrameState();
    const bool newFrame = state != FLastFrame;
    if (newFrame) {
        const QRegion now = Decorations();
        // Inside the clear area that both frames share the snapshot shows unchanged.
        const QRegion clearChanged = ClearArea(FLastFrame).xored(ClearArea(state));
        RepaintPixels(FLastDecorations.united(now).united(clearChanged));
        FLastDecorations = now;
        FLastFrame = state;
    }
    // The pause paces the frames on the screen. After a message that changed nothing on it
    // (the first click of a double click on the region) it would only hold back the next
    // one; so would it the pointer's arrival as the overlay shows, before its first frame.
    if (FPainted && newFrame) {
        QThread::msleep(RepaintPauseMs);
        ++FRepaintPauses;
    }
}

void TCopyScreenForm::PaintFullFrame(QImage& image) {
    image = QImage(ClientWidth(), ClientHeight(), QImage::Format_RGB32);
    image.fill(Qt::black);
    TCanvas& C = Canvas();
    QImage* previous = C.Target();
    C.SetTarget(&image);
    C.ClearClip();
    C.Font = TFont{FontName(), FontHeight(), clBlack};
    FBlendVeilEachTime = true;
    FormPaint(this);
    FBlendVeilEachTime = false;
    C.SetTarget(previous);
}

// ---- Painting --------------------------------------------------------------------------

void TCopyScreenForm::FormPaint(TObject*) {
    StartupMark("paint");
    FPainted = true;
    TCanvas& C = Canvas();
    PaintVeil(C);
    PaintRegion(C);
    // A paint in parts skips what cannot reach the part, before its lines are written.
    const QRect clip = ToQRect(C.ClipRect());
    if (MagnifierShown() && MagnifierArea().intersects(clip))
        PaintMagnifier(C);
    if (SizeLabelShown() && SizeLabelArea().intersects(clip))
        PaintSizeLabel(C);
    StartupMark("painted");
}

void TCopyScreenForm::PaintVeil(TCanvas& C) {
    const TRect whole{0, 0, FBitScreen->Width(), FBitScreen->Height()};
    if (FBlendVeilEachTime) {
        C.AlphaBlendFrom(whole, FBitScreen->Canvas(), VeilAlpha);
        return;
    }
    // Darkening is the blend at 160 over the black background, without reading it. The
    // region gets the snapshot's own pixels next and the boxes are filled over it, so the
    // veil is laid only around them.
    const QRegion veiled = QRegion(ToQRect(whole) & ToQRect(C.ClipRect()))
                               .subtracted(ToQRect(FSnapRect->BoundsRect()))
                               .subtracted(BoxesOverVeil());
    std::vector<TRect> bands;
    for (const QRect& band : veiled)
        bands.push_back({band.left(), band.top(), band.right() + 1, band.bottom() + 1});
    C.DarkenFrom(bands, FBitScreen->Canvas(), VeilAlpha);
}

void TCopyScreenForm::PaintRegion(TCanvas& C) {
    const int L = FSnapRect->Left(), T = FSnapRect->Top();
    const int W = FSnapRect->Width(), H = FSnapRect->Height();
    C.AlphaBlendFrom({L, T, L + W, T + H}, FBitScreen->Canvas(), 255);

    const TRect found = FSnapRect->HandleRect();
    if (FSnapRect->CaptureHandleRect() && found.Right > found.Left && found.Bottom > found.Top)
        C.AlphaBlendFrom(found, FBitScreen->Canvas(), 255);

    C.Pen = TPen{clHighlight, psSolid, 1};
    C.Brush.Style = bsClear;
    C.Rectangle(L, T, L + W, T + H);

    C.Brush = TBrush{clHighlight, bsSolid};
    for (int i = 1; i <= 8; ++i) {
        const TRect& handle = FSnapRect->CtrlRectList()[i];
        C.Rectangle(handle.Left, handle.Top, handle.Right, handle.Bottom);
    }

    C.Brush.Color = clBlack;
    C.Pen.Color = clBlack;
    C.Font.Color = clWhite;
}

bool TCopyScreenForm::MagnifierShown() const {
    return FSnapRect->EditStat != TShapeEditStat{okEdit} &&
           FSnapRect->EditStat != TShapeEditStat{ReEditing};
}

bool TCopyScreenForm::SizeLabelShown() const {
    return FSnapRect->Width() + FSnapRect->Height() > 0;
}

TRect TCopyScreenForm::MagnifierBox() const {
    const TPoint p = FSnapRect->CurMousePt();
    const int SW = Screen->Width(), SH = Screen->Height();
    const int left = p.X > SW - 132 ? p.X - 132 : p.X + 10;
    const int top = p.Y > SH - 137 ? p.Y - 137 : p.Y + 10;
    return {left, top, left + MagnifierWidth, top + MagnifierHeight};
}

void TCopyScreenForm::PaintMagnifier(TCanvas& C) {
    const TPoint p = FSnapRect->CurMousePt();
    const TRect box = MagnifierBox();
    const int BL = box.Left, BT = box.Top;
    C.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
    // Three-fold: each pixel of the 40 x 30 area around the pointer becomes a 3 x 3 block.
    C.CopyRect({BL + 1, BT + 1, BL + 121, BT + 91}, FBitScreen->Canvas(),
               {p.X - 20, p.Y - 15, p.X + 20, p.Y + 15});
    if (MPng && !MPng->Empty())
        C.Draw(BL + 1, BT + 1, MPng->Image());
    C.TextOut(BL + 5, BT + 93, QStringLiteral("%1 X %2").arg(p.X).arg(p.Y));
    const TColor c = FBitScreen->Canvas().Pixels(p.X, p.Y);
    C.TextOut(
        BL + 5, BT + 108,
        QStringLiteral("RGB:%1,%2,%3").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
}

TRect TCopyScreenForm::SizeLabelRect() const {
    const int L = FSnapRect->Left(), T = FSnapRect->Top();
    TRect label{L + 5, T - 25, L + 75, T - 5};
    if (label.Top < 0) {
        label.Top = T + 5;
        label.Bottom = T + 25;
    }
    if (Screen->Width() < label.Right) {
        label.Left = L - 75;
        label.Right = L - 5;
    }
    return label;
}

void TCopyScreenForm::PaintSizeLabel(TCanvas& C) {
    const TRect label = SizeLabelRect();
    C.Rectangle(label.Left, label.Top, label.Right, label.Bottom);
    C.TextOut(label.Left + 5, label.Top + 5,
              QStringLiteral("%1 \u00D7 %2").arg(FSnapRect->Width()).arg(FSnapRect->Height()));
    C.AlphaBlendFrom(label, FBitScreen->Canvas(), LabelAlpha);
}

QRegion TCopyScreenForm::BoxesOverVeil() const {
    QRegion boxes;
    if (MagnifierShown())
        boxes += ToQRect(MagnifierBox());
    if (SizeLabelShown())
        boxes += ToQRect(SizeLabelRect());
    return boxes;
}

QRegion TCopyScreenForm::Decorations() const {
    QRegion region;
    const int L = FSnapRect->Left(), T = FSnapRect->Top();
    const int W = FSnapRect->Width(), H = FSnapRect->Height();
    // The outline, and the handles on it.
    const QRect outer(L - HandleReach, T - HandleReach, W + 2 * HandleReach, H + 2 * HandleReach);
    region += QRegion(outer).subtracted(
        outer.adjusted(2 * HandleReach, 2 * HandleReach, -2 * HandleReach, -2 * HandleReach));
    for (int i = 1; i <= 8; ++i)
        region += ToQRect(FSnapRect->CtrlRectList()[i]);
    if (MagnifierShown())
        region += MagnifierArea();
    if (SizeLabelShown())
        region += SizeLabelArea();
    return region;
}

// Text may run past its box.
QRegion TCopyScreenForm::MagnifierArea() const {
    const TRect box = MagnifierBox();
    QRegion area = ToQRect(box);
    area += QRect(box.Left + 5, box.Top + 93, FTextCell.width(), 2 * FTextCell.height() + 15);
    // The picture is drawn at its own size and may reach past the box.
    if (MPng && !MPng->Empty())
        area += QRect(box.Left + 1, box.Top + 1, MPng->Width(), MPng->Height());
    return area;
}

QRegion TCopyScreenForm::SizeLabelArea() const {
    const TRect label = SizeLabelRect();
    return QRegion(ToQRect(label))
        .united(QRect(label.Left + 5, label.Top + 5, FTextCell.width(), FTextCell.height()));
}

QRegion TCopyScreenForm::ClearArea(const TFrameState& state) {
    return QRegion(ToQRect(state.Region)).united(ToQRect(state.FoundWindow));
}

TCopyScreenForm::TFrameState TCopyScreenForm::FrameState() const {
    TFrameState state;
    state.Region = FSnapRect->BoundsRect();
    state.Handles = FSnapRect->CtrlRectList();
    const TRect found = FSnapRect->HandleRect();
    if (FSnapRect->CaptureHandleRect() && found.Right > found.Left && found.Bottom > found.Top)
        state.FoundWindow = found;
    state.Magnifier = MagnifierShown();
    if (state.Magnifier)
        state.Pointer = FSnapRect->CurMousePt();
    return state;
}

// ---- Ending ----------------------------------------------------------------------------

void TCopyScreenForm::FormClose(TObject*, TCloseAction& Action) {
    Action = caFree;
}

void TCopyScreenForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
    if (Key == VK_ESCAPE)
        SnapRectCancel(this);
}

void TCopyScreenForm::FormMouseDown(TObject*, TMouseButton, TShiftState, int, int) {}

void TCopyScreenForm::ApplicationEvents1Message(MSG& Msg, bool&) {
    if (Msg.message == WM_KEYDOWN && Msg.wParam == VK_ESCAPE) {
        Close();
        FreeToolWindows();
    }
}

void TCopyScreenForm::FormDeactivate(TObject*) {
    if (!frmcapturetool || !frmcapturetool->Showing())
        Close();
}

void TCopyScreenForm::FormDestroy(TObject*) {
    FBitScreen.reset();
    delete FSnapRect;
    FSnapRect = nullptr;
    MPng.reset();
    DoCloseForm();
}

void TCopyScreenForm::DoCloseForm() {
    RaiseEvent(OnCloseForm, this);
}

void TCopyScreenForm::FreeToolWindows() {
    FreeAndClear(frmtextinput);
    FreeAndClear(frmcolortool);
    FreeAndClear(frmcapturetool);
    FreeAndClear(frmeditbmp);
}

void TCopyScreenForm::SnapRectCancel(TObject*) {
    SetModalResult(mrCancel);
    Close();
    FreeToolWindows();
}

void TCopyScreenForm::SnapRectSnapOK(TObject*) {
    if (!OnPaint || !Enabled())
        return;
    TryFinally([this] { CopyResultToClipboard(); },
               [this] {
                   FreeToolWindows();
                   Close();
               });
}

void TCopyScreenForm::C1Click(TObject*) {
    TryFinally([this] { CopyResultToClipboard(); },
               [this] {
                   FreeToolWindows();
                   Close();
               });
}

void TCopyScreenForm::S1Click(TObject*) {
    const QDateTime now = QDateTime::currentDateTime();
    SavePictureDialog1->SetFileName(QStringLiteral("截图") + now.toString("yyyy") +
                                    now.toString("MM") + now.toString("dd") + now.toString("HH") +
                                    now.toString("mm"));
    SavePictureDialog1->SetFilterIndex(3);
    if (!SavePictureDialog1->Execute(this))
        return;
    const QString fileName = SavePictureDialog1->FileName();
    TryFinally(
        [&] {
            // From here on a repaint shows only the black background, and finishing is
            // refused.
            OnPaint = nullptr;
            CommitOpenText();
            SaveResult(*ResultImage(), fileName);
        },
        [this] {
            Close();
            FreeToolWindows();
        });
}

void TCopyScreenForm::SnapRectRightMouseDown(TObject*) {
    const TPoint p = Mouse->CursorPos();
    PopupMenu1->Popup(p.X, p.Y);
}

// A snapped window may reach past the screen: only what lies on the snapshot is taken.
TRect TCopyScreenForm::RegionOnSnapshot() const {
    const TRect region = FSnapRect->BoundsRect();
    return {std::max(region.Left, 0), std::max(region.Top, 0),
            std::min(region.Right, FBitScreen->Width()),
            std::min(region.Bottom, FBitScreen->Height())};
}

// The result shares the pixels of the snapshot or the canvas rather than copying a
// screenful of them.
std::unique_ptr<TBitmap> TCopyScreenForm::ResultImage() const {
    auto image = std::make_unique<TBitmap>();
    const TRect onSnapshot = RegionOnSnapshot();
    const int W = onSnapshot.Width(), H = onSnapshot.Height();
    if (W <= 0 || H <= 0)
        return image;
    if (frmeditbmp && frmeditbmp->Showing()) {
        // The canvas covers the whole region; its part past the screen is left out, so
        // annotating does not change which pixels the result holds.
        const TRect region = FSnapRect->BoundsRect();
        const TRect onCanvas{onSnapshot.Left - region.Left, onSnapshot.Top - region.Top,
                             onSnapshot.Right - region.Left, onSnapshot.Bottom - region.Top};
        const QImage& canvas = frmeditbmp->oldbmp.Image();
        if (Inside(onCanvas, canvas)) {
            image->SetImage(SharedRegion(canvas, onCanvas));
        } else {
            image->SetSize(W, H);
            image->Canvas().CopyRect({0, 0, W, H}, frmeditbmp->oldbmp.Canvas(), onCanvas);
        }
        return image;
    }
    image->SetImage(SharedRegion(FBitScreen->Image(), onSnapshot));
    return image;
}

void TCopyScreenForm::CommitOpenText() {
    if (frmeditbmp)
        frmeditbmp->CommitOpenText();
}

// An empty region leaves the clipboard as it was.
void TCopyScreenForm::CopyResultToClipboard() {
    CommitOpenText();
    const std::unique_ptr<TBitmap> image = ResultImage();
    if (!image->Empty())
        Clipboard()->Assign(image->Image());
}

// The writer goes by the extension, in any case: ".bmp" a bitmap in the snapshot's own
// pixel format, ".jpg" JPEG, anything else PNG. An empty region writes no file.
void TCopyScreenForm::SaveResult(const TBitmap& image, const QString& fileName) {
    if (image.Empty())
        return;
    const QString extension = ExtractFileExt(fileName);
    if (AnsiCompareText(extension, ".bmp") == 0) {
        SaveBitmapFile(image.Image(), fileName);
    } else if (AnsiCompareText(extension, ".jpg") == 0) {
        TJPEGImage jpeg;
        jpeg.Assign(image.Image());
        jpeg.SaveToFile(fileName);
    } else {
        SavePngFile(image.Image(), fileName);
    }
}

// The toolbar goes under the region's right end, inside the work area at the right and
// the bottom; at the left it may not pass the work area's edge, or nobody could reach it.
// An open picker follows it.
void TCopyScreenForm::SnapRectLeftMouseUp(TObject*) {
    if (!frmcapturetool)
        frmcapturetool = CreateForm<Tfrmcapturetool>(this);
    const int L = FSnapRect->Left(), T = FSnapRect->Top();
    const int W = FSnapRect->Width(), H = FSnapRect->Height();
    const int TW = frmcapturetool->ClientWidth(), TH = frmcapturetool->ClientHeight();
    const int WW = Screen->WorkAreaWidth(), WH = Screen->WorkAreaHeight();
    const int left = std::max(WW < L + W ? WW - TW : L + W - TW, Screen->WorkAreaLeft());
    const int top = WH < T + H + 5 + TH ? WH - TH : T + H + 5;
    frmcapturetool->SetBounds(left, top, TW, TH);
    if (!frmcapturetool->Showing())
        frmcapturetool->show();
    if (frmcolortool && frmcolortool->Showing())
        frmcolortool->FollowToolbar(*frmcapturetool);
}

// Being assigned is what matters: while annotating, a press on the overlay changes nothing.
void TCopyScreenForm::SnapRectLeftMouseDown(TObject*) {}

void TCopyScreenForm::SnapRectSnapAgain(TObject*) {
    FreeToolWindows();
}

void TCopyScreenForm::PrepareEditScreenCapture() {
    if (frmeditbmp)
        return;
    // A box left from an earlier canvas would float with text that no canvas can take.
    FreeAndClear(frmtextinput);
    frmeditbmp = CreateForm<Tfrmeditbmp>(this);
    frmtextinput = CreateForm<Tfrmtextinput>(this);
    const int L = FSnapRect->Left(), T = FSnapRect->Top();
    const int W = FSnapRect->Width(), H = FSnapRect->Height();
    frmeditbmp->SetBounds(L, T, W, H);
    for (TBitmap* bitmap :
         {&frmeditbmp->oldbmp, &frmeditbmp->copybmp0, &frmeditbmp->copybmp1, &frmeditbmp->copybmp2,
          &frmeditbmp->copybmp3, &frmeditbmp->copybmp4, &frmeditbmp->Tembmp})
        bitmap->SetSize(W, H);
    frmeditbmp->oldbmp.Canvas().CopyRect({0, 0, W, H}, FBitScreen->Canvas(),
                                         FSnapRect->BoundsRect());
    if (frmcapturetool)
        frmeditbmp->CurEditKind = frmcapturetool->curEditKind;
    frmeditbmp->copybmp0.Canvas().Draw(0, 0, frmeditbmp->oldbmp);
    FSnapRect->SetBmpEditing(true);
    frmeditbmp->show();
}
