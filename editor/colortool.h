#pragma once
// The pen size and colour picker; a tool form owned by the capture overlay and kept above it.

#include "platform/ui/Forms.h"

class Tfrmcolortool : public TForm {
    Q_OBJECT
public:
    explicit Tfrmcolortool(QWidget* AOwner) : TForm(AOwner) {}
};

// Null while the form does not exist.
extern Tfrmcolortool* frmcolortool;
