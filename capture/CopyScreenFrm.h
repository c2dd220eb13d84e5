#pragma once
// The full-screen capture overlay: freezes the primary screen when shown and lets the user
// choose a region of that frozen image under a darkened veil, with a magnifier next to the
// pointer and a size label. The selection control does the choosing; the overlay paints
// from its public state after every mouse message.

#include "editor/capturetool.h"
#include "platform/ui/ApplicationEvents.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PngImage.h"
#include "selection/U_SnapRect.h"

#include <QRegion>
#include <array>
#include <memory>

// The save dialog of the overlay. Execute is given the overlay's window, which owns the
// dialog, so it shows above the full-screen overlay.
class TSavePictureDialog : public TSaveDialog {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSavePictureDialog(QObject* owner) : TSaveDialog(owner) {}
};

class TCopyScreenForm : public TForm, public TCaptureSession {
    Q_OBJECT
    Q_PROPERTY(TApplicationEvents* ApplicationEvents1 MEMBER ApplicationEvents1)
    Q_PROPERTY(TPopupMenu* PopupMenu1 MEMBER PopupMenu1)
    Q_PROPERTY(TMenuItem* S1 MEMBER S1)
    Q_PROPERTY(TMenuItem* C1 MEMBER C1)
    Q_PROPERTY(TSavePictureDialog* SavePictureDialog1 MEMBER SavePictureDialog1)

public:
    explicit TCopyScreenForm(QWidget* AOwner);

    TSnapRect* FSnapRect = nullptr;
    QString SCFileName;
    TApplicationEvents* ApplicationEvents1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* S1 = nullptr;
    TMenuItem* C1 = nullptr;
    TSavePictureDialog* SavePictureDialog1 = nullptr;

    // Raised at the end of the overlay's destruction.
    TNotifyEvent OnCloseForm;

    // Event handlers bound by the form resource.
    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormShow(TObject* Sender);
    Q_INVOKABLE void FormPaint(TObject* Sender);
    Q_INVOKABLE void FormClose(TObject* Sender, TCloseAction& Action);
    Q_INVOKABLE void FormDeactivate(TObject* Sender);
    Q_INVOKABLE void FormDestroy(TObject* Sender);
    Q_INVOKABLE void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    Q_INVOKABLE void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                                   int Y);
    Q_INVOKABLE void ApplicationEvents1Message(MSG& Msg, bool& Handled);

    // Ends the capture without a result.
    Q_INVOKABLE void SnapRectCancel(TObject* Sender);
    // Ends the capture with the region on the clipboard; refused once a save has begun
    // or while the overlay is disabled.
    void SnapRectSnapOK(TObject* Sender) override;
    // Asks for a file name and ends the capture with the region saved there.
    Q_INVOKABLE void S1Click(TObject* Sender) override;
    // The region to the clipboard, unconditionally.
    Q_INVOKABLE void C1Click(TObject* Sender);

    // Hands the region to the annotation canvas and freezes it; nothing while a canvas
    // exists.
    void PrepareEditScreenCapture() override;
    void CloseSession() override { Close(); }
    void SetBmpEditing(bool Value) override { FSnapRect->SetBmpEditing(Value); }

    // The frozen snapshot (for tests and the finishing code).
    const TBitmap& Snapshot() const { return *FBitScreen; }
    // How many times a mouse message has paused after its frame.
    int RepaintPauses() const { return FRepaintPauses; }
    // Paints a whole frame into image the plain way, blending the veil anew, for
    // checking the incremental repaint against.
    void PaintFullFrame(QImage& image);

protected:
    void WndProc(TMessage& Message) override;

private:
    void CaptureScreen(TBitmap& Bitmap);
    static QSize TextCell(const TFont& font);
    // The part of the region that lies on the snapshot, in snapshot coordinates.
    TRect RegionOnSnapshot() const;
    // The region's image, as far as the region lies on the snapshot: the annotation
    // canvas's pixels there when it shows, else the snapshot's.
    std::unique_ptr<TBitmap> ResultImage() const;
    void CopyResultToClipboard();
    // Typed text still open in the text box goes onto the canvas before a result is taken.
    void CommitOpenText();
    static void SaveResult(const TBitmap& image, const QString& fileName);
    void DoCloseForm();
    void FreeToolWindows();

    void SnapRectRightMouseDown(TObject* Sender);
    void SnapRectLeftMouseUp(TObject* Sender);
    void SnapRectLeftMouseDown(TObject* Sender);
    void SnapRectSnapAgain(TObject* Sender);

    // Painting steps, in the order a frame is drawn.
    void PaintVeil(TCanvas& C);
    void PaintRegion(TCanvas& C);
    void PaintMagnifier(TCanvas& C);
    void PaintSizeLabel(TCanvas& C);
    bool MagnifierShown() const;
    bool SizeLabelShown() const;
    TRect MagnifierBox() const;
    TRect SizeLabelRect() const;
    // The filled boxes that the frame draws over the veil: the magnifier and the label.
    QRegion BoxesOverVeil() const;
    // All that the magnifier and the size label may change, their text included.
    QRegion MagnifierArea() const;
    QRegion SizeLabelArea() const;
    // What a frame draws over the veil and the undimmed snapshot: the outline with its
    // handles, the label and the magnifier. What changes between two frames lies in both
    // frames' decorations and where their clear areas differ.
    QRegion Decorations() const;
    // What decides those decorations' pixels: two frames of equal state are alike.
    struct TFrameState {
        TRect Region;
        std::array<TRect, 9> Handles;
        TRect FoundWindow; // empty while no window shows undimmed
        bool Magnifier = false;
        TPoint Pointer; // only while the magnifier shows
        friend bool operator==(const TFrameState&, const TFrameState&) = default;
    };
    TFrameState FrameState() const;
    // Where a frame shows the snapshot undimmed: the region and the window found.
    static QRegion ClearArea(const TFrameState& state);

    bool FAlwaysOnTop = false;
    bool FAutoState = false;
    std::unique_ptr<TBitmap> FBitScreen;
    // The plain way for checking: the veil blended over what the frame holds.
    bool FBlendVeilEachTime = false;
    bool FPainted = false;
    int FRepaintPauses = 0;
    QRegion FLastDecorations;
    TFrameState FLastFrame;
    QSize FTextCell;
    QString AppPath;
    std::unique_ptr<TPngImage> MPng;
};

extern TCopyScreenForm* CopyScreenForm;
