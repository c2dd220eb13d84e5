#pragma once
// The capture toolbar under the region. Its public fields are the annotation tools'
// settings, which the canvas, the picker and the text box read and write on the one
// instance. A tool form owned by the capture overlay and kept above it.

#include "controls/BitmapForm.h"
#include "controls/pngextra.h"
#include "editor/bmpedit.h"
#include "platform/ui/Forms.h"

// What the toolbar asks of the capture session that owns it (the overlay). The toolbar
// finds it as its owner.
class TCaptureSession {
public:
    // Creates and shows the annotation canvas over the region, unless one exists.
    virtual void PrepareEditScreenCapture() = 0;
    // The save dialog; once a file is saved the session ends.
    virtual void S1Click(TObject* Sender) = 0;
    // The picture to the clipboard; the session ends.
    virtual void SnapRectSnapOK(TObject* Sender) = 0;
    // Ends the session without a result.
    virtual void CloseSession() = 0;
    // Freezes the region while annotating, or lets it be moved and resized again.
    virtual void SetBmpEditing(bool Value) = 0;

protected:
    ~TCaptureSession() = default;
};

class Tfrmcapturetool : public TForm {
    Q_OBJECT
    Q_PROPERTY(TBitmapForm* QuillForm1 MEMBER QuillForm1)
    Q_PROPERTY(TPNGButton* pngbutton1 MEMBER pngbutton1)
    Q_PROPERTY(TPNGButton* PNGButton2 MEMBER PNGButton2)
    Q_PROPERTY(TPNGButton* PNGButton3 MEMBER PNGButton3)
    Q_PROPERTY(TPNGButton* PNGButton4 MEMBER PNGButton4)
    Q_PROPERTY(TPNGButton* PNGButton5 MEMBER PNGButton5)
    Q_PROPERTY(TPNGButton* btnsave MEMBER btnsave)
    Q_PROPERTY(TPNGButton* PNGButton7 MEMBER PNGButton7)
    Q_PROPERTY(TPNGButton* btnclose MEMBER btnclose)
    Q_PROPERTY(TPNGButton* btnok MEMBER btnok)

public:
    Q_INVOKABLE explicit Tfrmcapturetool(QWidget* AOwner);
    // A form freed with its owner, past the code that clears its variable, clears it here.
    ~Tfrmcapturetool() override;

    TBitmapForm* QuillForm1 = nullptr;
    TPNGButton* pngbutton1 = nullptr;
    TPNGButton* PNGButton2 = nullptr;
    TPNGButton* PNGButton3 = nullptr;
    TPNGButton* PNGButton4 = nullptr;
    TPNGButton* PNGButton5 = nullptr;
    TPNGButton* btnsave = nullptr;
    TPNGButton* PNGButton7 = nullptr;
    TPNGButton* btnclose = nullptr;
    TPNGButton* btnok = nullptr;

    // The tool settings. A pen size is a step: 1 small, 2 middle, 3 big; the text size is
    // in points: 9, 12 or 16.
    TEditKind curEditKind = EkRect;
    TColor Rcolor = clRed;
    int RpenSize = 1;
    TColor ecolor = clRed;
    int epensize = 1;
    TColor ArrowColor = clRed;
    int Arrowpensize = 1;
    TColor Bcolor = clRed;
    int Bpensize = 1;
    TColor textColor = clRed;
    int TextSize = 12;

    // Gives the settings their defaults.
    Q_INVOKABLE void FormCreate(TObject* Sender);

    // The five tool buttons: select the tool, or switch it off when it is the active one.
    Q_INVOKABLE void pngbutton1Click(TObject* Sender);
    Q_INVOKABLE void PNGButton2Click(TObject* Sender);
    Q_INVOKABLE void PNGButton3Click(TObject* Sender);
    Q_INVOKABLE void PNGButton4Click(TObject* Sender);
    Q_INVOKABLE void PNGButton5Click(TObject* Sender);
    // Undo one edit of the canvas.
    Q_INVOKABLE void PNGButton7Click(TObject* Sender);
    Q_INVOKABLE void btnsaveClick(TObject* Sender);
    Q_INVOKABLE void btnokClick(TObject* Sender);
    // Ends the capture without a result and frees the picker, this bar and the canvas.
    Q_INVOKABLE void btncloseClick(TObject* Sender);

private:
    // The one procedure behind the five tool buttons, for the button of this tool.
    void ToolButtonClick(TEditKind Tool);
    TCaptureSession* Session() const;
};

// Null while the form does not exist.
extern Tfrmcapturetool* frmcapturetool;
