#pragma once
// The capture toolbar under the region; a tool form owned by the capture overlay and kept above it.

#include "platform/ui/Forms.h"

class Tfrmcapturetool : public TForm {
    Q_OBJECT
public:
    explicit Tfrmcapturetool(QWidget* AOwner) : TForm(AOwner) {}
};

// Null while the form does not exist.
extern Tfrmcapturetool* frmcapturetool;
