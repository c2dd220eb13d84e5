/*
 * Gives a form the outline of a bitmap: mask pixels that differ from the mask colour are merged
 * into a window region, whose bytes are streamed with the control. Setting the mask or its colour
 * rebuilds those bytes, except while loading, when Loaded applies the streamed ones instead.
 * Painting goes through an off-screen buffer: WMPaint sizes it, a derived Paint draws into it, and
 * the inherited Paint, called last, copies it to the control. A transparent control also keeps a
 * copy of its background, captured in paints the form starts and reused in those it requests
 * itself.
 */
#include "controls/BitmapForm.h"

#include "platform/ui/Screen.h"
#include "platform/ui/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The stream stores N in the machine's own order, which the format fixes as little-endian.
static_assert(std::endian::native == std::endian::little);

// ---- TKivGraphicControl -------------------------------------------------------------

TKivGraphicControl::TKivGraphicControl(QObject* AOwner) : TGraphicControl(AOwner) {}

void TKivGraphicControl::BeginUpdate() {
    ++FUpdateCount;
}

// Pairs may nest. After two BeginUpdate calls the first EndUpdate leaves the count at 1 and paints
// nothing; the second reaches 0 and repaints.
void TKivGraphicControl::EndUpdate() {
    --FUpdateCount;
    Changed();
}

void TKivGraphicControl::Changed() {
    if (!(ComponentState() & csLoading) && FUpdateCount == 0)
        Repaint();
}

void TKivGraphicControl::AutoSizeChanged() {
    const TAlign align = Align();
    if (!AutoSize() || align == alClient || align == alCustom) {
        Changed();
        return;
    }
    ReapplyBounds();
}

void TKivGraphicControl::BoundsChanged() {
    ReapplyBounds();
}

// Passes the current bounds through SetBounds again so that a size rule can adjust them. If they
// come out the same, the repaint is requested here.
void TKivGraphicControl::ReapplyBounds() {
    const TRect before = BoundsRect();
    if (ComponentState() & csLoading)
        return;
    SetBounds(Left(), Top(), Width(), Height());
    if (BoundsRect() == before)
        Changed();
}

void TKivGraphicControl::DoMouseEnter() {
    RaiseEvent(OnMouseEnter, this);
}

void TKivGraphicControl::DoMouseLeave() {
    RaiseEvent(OnMouseLeave, this);
}

void TKivGraphicControl::DoFontChanged() {
    RaiseEvent(OnFontChanged, this);
}

void TKivGraphicControl::DoTextChanged() {
    RaiseEvent(OnTextChanged, this);
}

void TKivGraphicControl::CMMouseEnter(TMessage& Message) {
    TGraphicControl::CMMouseEnter(Message);
    DoMouseEnter();
}

void TKivGraphicControl::CMMouseLeave(TMessage& Message) {
    TGraphicControl::CMMouseLeave(Message);
    DoMouseLeave();
}

void TKivGraphicControl::CMFontChanged(TMessage& Message) {
    TGraphicControl::CMFontChanged(Message);
    DoFontChanged();
}

void TKivGraphicControl::CMTextChanged(TMessage& Message) {
    TGraphicControl::CMTextChanged(Message);
    DoTextChanged();
}

// ---- TKivGraphicImageControl --------------------------------------------------------

TKivGraphicImageControl::TKivGraphicImageControl(QObject* AOwner)
    : TKivGraphicControl(AOwner), DestCanvas(&Canvas()) {}

void TKivGraphicImageControl::SetTransparent(bool Value) {
    if (FTransparent == Value)
        return;
    FTransparent = Value;
    // csOpaque tells the form that it need not paint beneath the control. A transparent control
    // clears it, or there would be no background to capture.
    SetControlStyle(Value ? ControlStyle() & ~csOpaque : ControlStyle() | csOpaque);
    if (ComponentState() & csDesigning)
        Invalidate();
    else
        Changed();
}

void TKivGraphicImageControl::Changed() {
    // A redraw the control asks for itself reuses the cached background, and paints
    // opaque, without the form painting the area first.
    if (!(ComponentState() & csDesigning) && FTransparent && !FOverlay.Empty()) {
        // This needs an overlay from an earlier paint. While it is empty, the control stays
        // non-opaque and the form paints the background first.
        FRefreshOverlay = false;
        SetControlStyle(ControlStyle() | csOpaque);
    }
    TKivGraphicControl::Changed();
}

void TKivGraphicImageControl::WMPaint() {
    FBitmapImage.SetSize(Width(), Height());
    Paint();
}

void TKivGraphicImageControl::PaintBackground() {
    TCanvas& image = ImageCanvas();
    image.Brush.Style = bsSolid;
    const TRect buffer{0, 0, FBitmapImage.Width(), FBitmapImage.Height()};
    if (!FTransparent) {
        image.Brush.Color = Color();
        image.FillRect(buffer);
        return;
    }
    if (FRefreshOverlay) {
        // During a paint the control's canvas shows what the form painted under it.
        FOverlay.SetSize(Width(), Height());
        // Only the clip rectangle is being repainted, so only that part of the background is taken
        // over.
        const TRect clip = Canvas().ClipRect();
        FOverlay.Canvas().CopyRect(clip, Canvas(), clip);
    }
    image.CopyRect(buffer, FOverlay.Canvas(), buffer);
}

void TKivGraphicImageControl::Paint() {
    const TRect all{0, 0, Width(), Height()};
    Canvas().CopyRect(all, ImageCanvas(), all);
    // The next paint the form starts captures the background again.
    if (FTransparent) {
        FRefreshOverlay = true;
        SetControlStyle(ControlStyle() & ~csOpaque);
    }
}

// ---- TRgnData -----------------------------------------------------------------------

void TRgnData::SetSize(int Value) {
    if (Value == FSize)
        return;
    if (Value < 0)
        throw Exception(QStringLiteral("Invalid region data size %1").arg(Value));
    // The new block is filled before the old one is replaced, so a failed allocation leaves the
    // data intact. Growing from 32 to 48 bytes keeps the 32 and zeroes the other 16; size 0 frees
    // the buffer.
    std::unique_ptr<std::uint8_t[]> buffer;
    if (Value > 0) {
        buffer = std::make_unique<std::uint8_t[]>(size_t(Value));
        if (FBuffer)
            std::memcpy(buffer.get(), FBuffer.get(), size_t(std::min(Value, FSize)));
    }
    FBuffer = std::move(buffer);
    FSize = Value;
}

// ---- BitmapToRgnData ----------------------------------------------------------------

void BitmapToRgnData(const TBitmap& Bitmap, TColor TransparentColor, TRgnData& RgnData) {
    const TCursor saved = Screen ? Screen->Cursor() : crDefault;
    if (Screen)
        Screen->SetCursor(crHourGlass);
    // The second function restores the cursor even when the scan or the allocation throws.
    TryFinally(
        [&] {
            const QImage& mask = Bitmap.Image();
            const int w = mask.width();
            HRGN region = nullptr;
            // The first strip becomes the region itself. Later ones are merged into it and then
            // deleted, because CombineRgn copies their area and does not take over the handle.
            const auto add = [&](int left, int top, int right, int bottom) {
                HRGN run = CreateRectRgn(left, top, right, bottom);
                if (!region) {
                    region = run;
                    return;
                }
                if (run) {
                    CombineRgn(region, region, run, RGN_OR);
                    DeleteObject(run);
                }
            };
            // The scan reads column 0 before it tests the width, so rows without at least two
            // pixels are not entered.
            for (int y = 0; y < mask.height() && w > 1; ++y) {
                // Pixels compare as plain colour values: a system colour matches none.
                const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
                const auto transparent = [&](int x) {
                    return RgbToColor(row[x]) == TransparentColor;
                };
                int x = 0;
                // Each pass skips transparent pixels to x0, then runs on to the next transparent
                // one at x1. In an 8-pixel row where columns 2 to 4 are solid, x0 is 2 and x1 is
                // 5; the strip's right edge is exclusive, so it covers exactly those three.
                while (true) {
                    while (transparent(x) && x < w - 1)
                        ++x;
                    const int x0 = x;
                    // A run starting in the last column is never added.
                    if (x0 >= w - 1)
                        break;
                    x = x0 + 1;
                    while (!transparent(x) && x < w - 1)
                        ++x;
                    const int x1 = x;
                    add(x0, y, x1, y + 1);
                    if (x1 >= w - 1)
                        break;
                }
            }
            if (!region)
                return;
            // Called without a buffer, GetRegionData returns the number of bytes needed; the
            // second call fills them in.
            const std::uint32_t size = GetRegionData(region, 0, nullptr);
            RgnData.SetSize(int(size));
            GetRegionData(region, size, reinterpret_cast<RGNDATA*>(RgnData.Buffer()));
            DeleteObject(region);
        },
        [&] {
            if (Screen)
                Screen->SetCursor(saved);
        });
}

// ---- TBitmapForm --------------------------------------------------------------------

TBitmapForm::TBitmapForm(QObject* AOwner) : TKivGraphicImageControl(AOwner) {
    SetAlign(alClient);
    SetColor(clFuchsia);
    // The control's colour doubles as the mask colour, so it must not follow the form's.
    SetParentColor(false);
    SetTransparent(true);
}

// The parent is checked before it is passed on, so a refused one changes nothing. Null is accepted
// and detaches the control.
void TBitmapForm::SetParent(TWinControl* AParent) {
    if (AParent) {
        auto* form = qobject_cast<TForm*>(AParent);
        if (!form)
            throw Exception(QStringLiteral("requires a FORM as parent!"));
        form->SetBorderStyle(bsNone);
    }
    TKivGraphicImageControl::SetParent(AParent);
}

void TBitmapForm::Loaded() {
    TKivGraphicImageControl::Loaded();
    if (!(ComponentState() & csDesigning))
        UpdateRegion();
}

void TBitmapForm::UpdateRegion() {
    // The region given earlier belongs to the window, which lets it go for the next one.
    FRgn = nullptr;
    if (FRgnData.Size() <= 0 || !Parent())
        return;
    FRgn = ExtCreateRegion(nullptr, std::uint32_t(FRgnData.Size()),
                           reinterpret_cast<const RGNDATA*>(FRgnData.Buffer()));
    // On success the window owns the region and it must not be deleted here; on failure it is
    // still ours to free.
    if (!SetWindowRgn(Parent()->Handle(), FRgn, 1)) {
        DeleteObject(FRgn);
        FRgn = nullptr;
    }
}

void TBitmapForm::BuildRegion() {
    BitmapToRgnData(FMask, MaskColor(), FRgnData);
    if (!(ComponentState() & csDesigning))
        UpdateRegion();
}

void TBitmapForm::SetMask(const TBitmap& Value) {
    FMask.Assign(Value);
    // While loading, the region bytes come from the stream, and Loaded applies them once the form
    // is complete.
    if (!(ComponentState() & csLoading))
        BuildRegion();
    Changed();
}

void TBitmapForm::SetMaskColor(TColor Value) {
    if (Value == Color())
        return;
    SetColor(Value);
    if (ComponentState() & csLoading)
        return;
    BuildRegion();
    Changed();
}

void TBitmapForm::DefineProperties(TFiler& Filer) {
    TKivGraphicImageControl::DefineProperties(Filer);
    // The final true has the property written even without region data, as a bare count of 0.
    Filer.DefineBinaryProperty(
        QStringLiteral("RgnData"), [this](TStream& stream) { ReadRgnData(stream); },
        [this](TStream& stream) { WriteRgnData(stream); }, true);
}

// Hands out the control's own mask object, which the caller must not free; an unknown name gives
// null.
TGraphic* TBitmapForm::PictureObject(const QString& name) {
    return name == QLatin1String("Mask") ? &FMask : nullptr;
}

void TBitmapForm::ReadRgnData(TStream& Stream) {
    std::int32_t n = 0;
    Stream.ReadBuffer(&n, sizeof n);
    if (n == 0)
        return;
    // A size that the stream cannot hold is refused before anything changes.
    if (n < 0 || n > Stream.Remaining())
        throw EReadError();
    FRgnData.SetSize(n);
    Stream.ReadBuffer(FRgnData.Buffer(), n);
}

// Writes what ReadRgnData expects: a 4-byte count, then that many bytes. A region of 48 bytes
// takes 52 in the stream.
void TBitmapForm::WriteRgnData(TStream& Stream) {
    const std::int32_t n = FRgnData.Size();
    Stream.WriteBuffer(&n, sizeof n);
    if (n != 0)
        Stream.WriteBuffer(FRgnData.Buffer(), n);
}

void TBitmapForm::Paint() {
    // At design time the window has no region, so the background is painted around the mask as
    // well and a dotted frame marks the control's extent.
    const bool designing = ComponentState() & csDesigning;
    if (FMask.Empty() || designing)
        PaintBackground();
    // Buffer pixels outside the mask lie outside the window's region.
    if (!FMask.Empty())
        ImageCanvas().Draw(0, 0, FMask);
    if (designing) {
        ImageCanvas().Pen.Style = psDot;
        ImageCanvas().Brush.Style = bsClear;
        ImageCanvas().Rectangle(0, 0, Width(), Height());
    }
    TKivGraphicImageControl::Paint();
}

void TBitmapForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TKivGraphicImageControl::MouseDown(Button, Shift, X, Y);
    if (!FCanMove || Button != mbLeft)
        return;
    // The press has captured the mouse; it must be released first, or the window system's move
    // loop would not get the pointer.
    ReleaseCapture();
    if (TForm* form = Parent()) {
        // The caption hit code with the move command: the window system drags the form.
        TMessage move{WM_SYSCOMMAND, SC_MOVE + 2, 0, 0};
        form->Perform(move);
    }
}
