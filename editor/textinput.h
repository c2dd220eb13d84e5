#pragma once
// The text entry box; a tool form owned by the capture overlay and kept above it.

#include "platform/ui/Forms.h"

class Tfrmtextinput : public TForm {
    Q_OBJECT
public:
    explicit Tfrmtextinput(QWidget* AOwner) : TForm(AOwner) {}
};

// Null while the form does not exist.
extern Tfrmtextinput* frmtextinput;
