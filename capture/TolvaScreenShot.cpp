// TolvaScreenShot: one interactive screen capture per start, then exit with code 0.

#include "capture/MainFrm.h"
#include "capture/StartupTrace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Clipboard.h"

int main(int argc, char** argv) {
    StartupMark("main");
    TApplication application(argc, argv);
    // The screen is read while the toolkit starts: on a large screen reading it is the
    // longest step of a start. The picture is the screen as it was when the program started.
    Application->Initialize([] { CurrentBackend().CaptureAhead(); });
    StartupMark("qt");
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(MainForm);
    Application->Run();
    // A capture on the clipboard must outlive the program.
    Clipboard()->HandOver();
    return 0;
}
