// TolvaScreenShot: one interactive screen capture per start, then exit with code 0.

#include "capture/MainFrm.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(MainForm);
    Application->Run();
    // A capture on the clipboard must outlive the program.
    Clipboard()->HandOver();
    return 0;
}
