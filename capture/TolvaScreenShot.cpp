// TolvaScreenShot: one interactive screen capture per start, then exit with code 0.

#include "capture/MainFrm.h"
#include "capture/StartupTrace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"

int main(int argc, char** argv) {
    StartupMark("main");
    TApplication application(argc, argv);
    Application->Initialize();
    StartupMark("qt");
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(MainForm);
    Application->Run();
    // A capture on the clipboard must outlive the program.
    Clipboard()->HandOver();
    return 0;
}
