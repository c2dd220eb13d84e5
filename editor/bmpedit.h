#pragma once
// The annotation canvas over the region; a tool form owned by the capture overlay and kept above
// it.

#include "platform/ui/Forms.h"

class Tfrmeditbmp : public TForm {
    Q_OBJECT
public:
    explicit Tfrmeditbmp(QWidget* AOwner) : TForm(AOwner) {}

    // The region with the drawings committed so far.
    TBitmap oldbmp;
};

// Null while the form does not exist.
extern Tfrmeditbmp* frmeditbmp;
