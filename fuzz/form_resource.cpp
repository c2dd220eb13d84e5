// Form resources read into a form with the fields and handlers of the program's tool forms,
// with the component classes the program registers.

#include "controls/BitmapForm.h"
#include "controls/pngextra.h"
#include "fuzz/OffscreenApplication.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QByteArray>
#include <QChar>
#include <cstddef>
#include <cstdint>

// The component fields and event handlers of the editor's forms, in one form.
class TFuzzForm : public TForm {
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
    Q_PROPERTY(TPNGButton* btnbig MEMBER btnbig)
    Q_PROPERTY(TPNGButton* btnmiddle MEMBER btnmiddle)
    Q_PROPERTY(TPNGButton* btnsmall MEMBER btnsmall)
    Q_PROPERTY(TPaintBox* colorbox MEMBER colorbox)
    Q_PROPERTY(TPaintBox* PaintBox1 MEMBER PaintBox1)
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)

public:
    using TForm::TForm;

    // Q_INVOKABLE enters these handlers in the meta-object, so they can be looked up by name and
    // parameter types at run time; a plain method would be invisible there. The empty bodies let a
    // call through without changing the form.
    Q_INVOKABLE void FormCreate(TObject*) {}
    Q_INVOKABLE void FormDestroy(TObject*) {}
    Q_INVOKABLE void pngbutton1Click(TObject*) {}
    Q_INVOKABLE void PNGButton2Click(TObject*) {}
    Q_INVOKABLE void PNGButton3Click(TObject*) {}
    Q_INVOKABLE void PNGButton4Click(TObject*) {}
    Q_INVOKABLE void PNGButton5Click(TObject*) {}
    Q_INVOKABLE void btnsaveClick(TObject*) {}
    Q_INVOKABLE void PNGButton7Click(TObject*) {}
    Q_INVOKABLE void btncloseClick(TObject*) {}
    Q_INVOKABLE void btnokClick(TObject*) {}
    Q_INVOKABLE void btnbigClick(TObject*) {}
    Q_INVOKABLE void btnmiddleClick(TObject*) {}
    Q_INVOKABLE void btnsmallClick(TObject*) {}
    Q_INVOKABLE void colorboxPaint(TObject*) {}
    Q_INVOKABLE void colorboxMouseLeave(TObject*) {}
    Q_INVOKABLE void PaintBox1Paint(TObject*) {}
    Q_INVOKABLE void Memo1Change(TObject*) {}
    // The parameter types are part of the signature the meta-object records, so their order
    // counts: here the shift state comes before two ints, while the down and up handlers below put
    // the button ahead of it.
    Q_INVOKABLE void colorboxMouseMove(TObject*, TShiftState, int, int) {}
    Q_INVOKABLE void PaintBox1MouseMove(TObject*, TShiftState, int, int) {}
    Q_INVOKABLE void Memo1MouseMove(TObject*, TShiftState, int, int) {}
    Q_INVOKABLE void colorboxMouseDown(TObject*, TMouseButton, TShiftState, int, int) {}
    Q_INVOKABLE void PaintBox1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {}
    Q_INVOKABLE void PaintBox1MouseUp(TObject*, TMouseButton, TShiftState, int, int) {}
    // This handler has an effect: Key is a reference, so the caller's own character becomes the
    // null QChar.
    Q_INVOKABLE void Memo1KeyPress(TObject*, QChar& Key) { Key = QChar(); }

    // The Q_PROPERTY lines above bind to these members by name, so a rename here must be made
    // there too. The pointers stay null until set, and this class does not delete what they point
    // to.
    TBitmapForm* QuillForm1 = nullptr;
    TPNGButton *pngbutton1 = nullptr, *PNGButton2 = nullptr, *PNGButton3 = nullptr,
               *PNGButton4 = nullptr, *PNGButton5 = nullptr, *btnsave = nullptr,
               *PNGButton7 = nullptr, *btnclose = nullptr, *btnok = nullptr, *btnbig = nullptr,
               *btnmiddle = nullptr, *btnsmall = nullptr;
    TPaintBox *colorbox = nullptr, *PaintBox1 = nullptr;
    TMemo* Memo1 = nullptr;
};

// The application comes first, since Qt widgets cannot be built without one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartOffscreenApplication(argc, argv);
    // Registered once for the whole run, not per input; a staticMetaObject has static storage, so
    // its address stays valid.
    RegisterComponentClass(&TBitmapForm::staticMetaObject);
    RegisterComponentClass(&TPNGButton::staticMetaObject);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes are copied, so json does not depend on the caller's buffer. The check below
    // searches this raw text, not parsed paths: "/devices" in a caption contains "/dev" and skips
    // the input too.
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    // Resources are compiled into the program and name only their own pictures; a device
    // file as a picture path would read forever.
    for (const char* device : {"/dev", "/proc", "/sys"})
        if (json.contains(device))
            return 0;
    // A new form for each input keeps fields from carrying over. It stands outside the try block,
    // so a form left half read by an exception is still destroyed on return.
    TFuzzForm form(nullptr);
    try {
        // An Exception counts as an ordinary refusal of the input; one of an unrelated type would
        // leave this function and end the run.
        ReadFormResource(&form, json);
    } catch (const Exception&) {
    }
    return 0;
}

#include "form_resource.moc"
