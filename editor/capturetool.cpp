#include "editor/capturetool.h"

#include "editor/colortool.h"
#include "editor/textinput.h"
#include "platform/ui/FormResource.h"

#include <algorithm>
#include <iterator>

Tfrmcapturetool* frmcapturetool = nullptr;

namespace {

// Frees a tool form and clears its variable first; the form goes from the event loop.
template <class T> void FreeAndClear(T*& form) {
    if (!form)
        return;
    T* doomed = form;
    form = nullptr;
    doomed->Release();
}

using SizeClick = void (Tfrmcolortool::*)(TObject*);

// The picker's size button that shows a stored size: steps for the drawing tools, points
// for text.
SizeClick SizeButtonFor(TEditKind Tool, int Size) {
    const int small = Tool == EkText ? 9 : 1;
    const int middle = Tool == EkText ? 12 : 2;
    const int big = Tool == EkText ? 16 : 3;
    if (Size == small)
        return &Tfrmcolortool::btnsmallClick;
    if (Size == middle)
        return &Tfrmcolortool::btnmiddleClick;
    if (Size == big)
        return &Tfrmcolortool::btnbigClick;
    return nullptr;
}

// One row per tool button: the button, its tool and where that tool's settings are.
struct ToolButton {
    TPNGButton* Tfrmcapturetool::*Button;
    TEditKind Tool;
    int Tfrmcapturetool::*Size;
    TColor Tfrmcapturetool::*Color;
};

constexpr ToolButton ToolButtons[] = {
    {&Tfrmcapturetool::pngbutton1, EkRect, &Tfrmcapturetool::RpenSize, &Tfrmcapturetool::Rcolor},
    {&Tfrmcapturetool::PNGButton2, EkEllipse, &Tfrmcapturetool::epensize, &Tfrmcapturetool::ecolor},
    {&Tfrmcapturetool::PNGButton3, EkArrow, &Tfrmcapturetool::Arrowpensize,
     &Tfrmcapturetool::ArrowColor},
    {&Tfrmcapturetool::PNGButton5, EkBursh, &Tfrmcapturetool::Bpensize, &Tfrmcapturetool::Bcolor},
    {&Tfrmcapturetool::PNGButton4, EkText, &Tfrmcapturetool::TextSize, &Tfrmcapturetool::textColor},
};

} // namespace

Tfrmcapturetool::Tfrmcapturetool(QWidget* AOwner) : TForm(AOwner) {
    SetStackingLevel(tlBar);
    // Its skin is drawn for the eye: as large on a scaled output as on any other.
    SetDrawnAtOutputScale(true);
    // The form resource creates these by class name.
    RegisterComponentClass(&TBitmapForm::staticMetaObject);
    RegisterComponentClass(&TPNGButton::staticMetaObject);
    SetDoubleBuffered(true);
}

Tfrmcapturetool::~Tfrmcapturetool() {
    if (frmcapturetool == this)
        frmcapturetool = nullptr;
}

void Tfrmcapturetool::FormCreate(TObject*) {
    Rcolor = clRed;
    RpenSize = 1;
    ecolor = clRed;
    epensize = 1;
    ArrowColor = clRed;
    Arrowpensize = 1;
    Bcolor = clRed;
    Bpensize = 1;
    textColor = clRed;
    TextSize = 12;
}

TCaptureSession* Tfrmcapturetool::Session() const {
    return dynamic_cast<TCaptureSession*>(parentWidget());
}

void Tfrmcapturetool::pngbutton1Click(TObject*) {
    ToolButtonClick(EkRect);
}

void Tfrmcapturetool::PNGButton2Click(TObject*) {
    ToolButtonClick(EkEllipse);
}

void Tfrmcapturetool::PNGButton3Click(TObject*) {
    ToolButtonClick(EkArrow);
}

void Tfrmcapturetool::PNGButton4Click(TObject*) {
    ToolButtonClick(EkText);
}

void Tfrmcapturetool::PNGButton5Click(TObject*) {
    ToolButtonClick(EkBursh);
}

void Tfrmcapturetool::ToolButtonClick(TEditKind Tool) {
    const ToolButton& row = *std::find_if(std::begin(ToolButtons), std::end(ToolButtons),
                                          [Tool](const ToolButton& r) { return r.Tool == Tool; });
    TPNGButton* button = this->*row.Button;
    TCaptureSession* session = Session();
    // The picker is made on first use, owned like this bar by the overlay.
    if (!frmcolortool)
        frmcolortool = CreateForm<Tfrmcolortool>(parentWidget());

    if (frmcolortool->Showing() && curEditKind == Tool) {
        // The active tool again switches annotating off.
        button->SetChecked(false);
        frmcolortool->hide();
    } else {
        for (const ToolButton& other : ToolButtons)
            (this->*other.Button)->SetChecked(other.Tool == Tool);
        curEditKind = Tool;
        // The size button's handler shows the size and writes it back unchanged.
        if (const SizeClick click = SizeButtonFor(Tool, this->*row.Size))
            (frmcolortool->*click)(frmcolortool);
        frmcolortool->CurColor = this->*row.Color;
        if (frmcolortool->colorbox)
            frmcolortool->colorbox->Repaint();
        if (!frmcolortool->Showing()) {
            frmcolortool->FollowToolbar(*this);
            frmcolortool->show();
            if (session)
                session->PrepareEditScreenCapture();
        }
        if (frmeditbmp)
            frmeditbmp->CurEditKind = curEditKind;
    }

    const bool annotating = frmcolortool->Showing();
    if (session)
        session->SetBmpEditing(annotating);
    if (!annotating) {
        // Everything drawn goes with the canvas. A text box still open goes too: its text
        // could never be committed once the canvas is gone.
        FreeAndClear(frmtextinput);
        FreeAndClear(frmeditbmp);
    }
}

void Tfrmcapturetool::PNGButton7Click(TObject*) {
    if (frmeditbmp)
        frmeditbmp->CancelEdit();
}

void Tfrmcapturetool::btnsaveClick(TObject*) {
    if (TCaptureSession* session = Session())
        session->S1Click(this);
}

void Tfrmcapturetool::btnokClick(TObject*) {
    if (TCaptureSession* session = Session())
        session->SnapRectSnapOK(this);
}

void Tfrmcapturetool::btncloseClick(TObject*) {
    if (TCaptureSession* session = Session())
        session->CloseSession();
    FreeAndClear(frmcolortool);
    // This bar goes once the click that is running has returned.
    if (frmcapturetool == this)
        frmcapturetool = nullptr;
    Release();
    FreeAndClear(frmeditbmp);
}
