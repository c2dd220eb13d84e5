#pragma once
// Graphic control bases with update counting and an off-screen image buffer, and the
// control that turns its borderless form into a window shaped like a mask picture.

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Regions.h"

#include <cstdint>
#include <memory>

// A graphic control with update counting, one redraw entry point for property setters,
// and events for the component messages.
class TKivGraphicControl : public TGraphicControl {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKivGraphicControl(QObject* AOwner);

    void BeginUpdate();
    // Unbalanced calls are not guarded.
    void EndUpdate();
    // Repaints unless loading or inside BeginUpdate.
    virtual void Changed();
    virtual void AutoSizeChanged();
    virtual void BoundsChanged();

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnFontChanged;
    TNotifyEvent OnTextChanged;

protected:
    // Sets the bounds again (aligning them); redraws when that leaves them where they were.
    void ReapplyBounds();

    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    virtual void DoFontChanged();
    virtual void DoTextChanged();

    void CMMouseEnter(TMessage& Message) override;
    void CMMouseLeave(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;

private:
    int FUpdateCount = 0;
};

// Paints through an off-screen buffer. In transparent mode the background is what the form
// painted under the control, captured on a paint the form started and reused (the control
// then opaque) when the control redraws itself.
class TKivGraphicImageControl : public TKivGraphicControl {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKivGraphicImageControl(QObject* AOwner);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    TCanvas& ImageCanvas() { return FBitmapImage.Canvas(); }
    void Changed() override;

    // The cached background and whether the next background paint captures it afresh.
    const TBitmap& Overlay() const { return FOverlay; }
    bool RefreshOverlay() const { return FRefreshOverlay; }

protected:
    // Prepares the buffer's background; descendants call it from Paint before drawing.
    virtual void PaintBackground();
    // Copies the buffer to the screen; descendants draw into ImageCanvas, then call it.
    void Paint() override;
    // The buffer takes the control's size on every paint.
    void WMPaint() override;

    TCanvas* DestCanvas; // the control's own canvas; nothing here reads it

private:
    TBitmap FOverlay;
    TBitmap FBitmapImage;
    bool FRefreshOverlay = true;
    bool FTransparent = false;
};

// The region data block (a window system RGNDATA) that a form resource stores.
class TRgnData {
public:
    TRgnData() = default;
    TRgnData(const TRgnData&) = delete;
    TRgnData& operator=(const TRgnData&) = delete;
    ~TRgnData() { SetSize(0); }

    int Size() const { return FSize; }
    // A new size keeps the bytes up to the smaller size; 0 frees the block. A negative
    // size raises Exception and changes nothing.
    void SetSize(int Value);
    std::uint8_t* Buffer() { return FBuffer.get(); }
    const std::uint8_t* Buffer() const { return FBuffer.get(); }

private:
    int FSize = 0;
    std::unique_ptr<std::uint8_t[]> FBuffer;
};

// Scans the mask row by row: each run of pixels other than TransparentColor becomes a
// rectangle (a run never reaches the last column). Without any run RgnData stays as it was.
void BitmapToRgnData(const TBitmap& Bitmap, TColor TransparentColor, TRgnData& RgnData);

class TBitmapForm : public TKivGraphicImageControl {
    Q_OBJECT
    Q_PROPERTY(bool CanMove READ CanMove WRITE SetCanMove)
    Q_PROPERTY(int MaskColor READ MaskColor WRITE SetMaskColor)

public:
    Q_INVOKABLE explicit TBitmapForm(QObject* AOwner);

    const TBitmap& Mask() const { return FMask; }
    void SetMask(const TBitmap& Value);
    TColor MaskColor() const { return Color(); }
    void SetMaskColor(TColor Value);
    bool CanMove() const { return FCanMove; }
    void SetCanMove(bool Value) { FCanMove = Value; }
    TRgnData& RgnData() { return FRgnData; }

    // Gives the parent form's window the stored region as its shape.
    Q_INVOKABLE void UpdateRegion();

    // Only a form may hold the control; it becomes borderless.
    void SetParent(TWinControl* AParent) override;
    void Loaded() override;
    void DefineProperties(TFiler& Filer) override;
    TGraphic* PictureObject(const QString& name) override;

    // The RgnData stream: N as 4 bytes, then N bytes of the block when N is not 0.
    void ReadRgnData(TStream& Stream);
    void WriteRgnData(TStream& Stream);

protected:
    void Paint() override;
    // A left press with CanMove starts the window system's move of the form.
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    void BuildRegion();

    TBitmap FMask;
    TRgnData FRgnData;
    HRGN FRgn = nullptr; // handed to the window, which owns it
    bool FCanMove = true;
};
