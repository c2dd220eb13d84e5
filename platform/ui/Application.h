#pragma once
// The application object: starts the toolkit on the session's display, creates the forms, runs
// the message loop and shows the errors that event handlers raise.

#include "platform/ui/Forms.h"

#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <utility>

class TApplication {
public:
    // The program's single application object; Application points at it.
    TApplication(int& argc, char** argv);
    ~TApplication();

    // Starts the toolkit on the session's display system (Wayland or X11), with the screen's
    // picture taken where only the start can take it. Where the display cannot be reached or
    // the screen cannot be read it prints one line to standard error and exits with code 1.
    // beforeToolkit runs once the display system is known, before the toolkit starts.
    void Initialize(const std::function<void()>& beforeToolkit = {});
    bool MainFormOnTaskBar = false;

    // Creates a form; the first form created becomes the main form once its creation,
    // and everything its OnCreate runs, has finished.
    template <class T> void CreateForm(T*& reference) {
        reference = ::CreateForm<T>(nullptr);
        if (!FMainForm)
            FMainForm = reference;
    }
    TForm* MainForm() const { return FMainForm; }
    // Runs the message loop until the main form is closed.
    void Run();
    // Ends the message loop; Terminated() tells from then on that the program is ending.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // The standard error box; tests replace it.
    void ShowException(const std::exception& error);
    void ShowError(const QString& message);
    void SetErrorBox(std::function<void(const QString&)> box) { FErrorBox = std::move(box); }

    QString ExeName() const;

private:
    int& FArgc;
    char** FArgv;
    // What Qt is given: the program's name only. Qt keeps references to both.
    int FQtArgc = 1;
    std::array<char*, 2> FQtArgv{};
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::function<void(const QString&)> FErrorBox;
};

extern TApplication* Application;

// Shows an error that an event handler raised: in the error box, or on standard error
// while there is no application object.
void HandleException(std::exception_ptr error);

// Runs an event handler. An error it raises ends the handler, not the program: it goes to
// HandleException and never into Qt's event loop, which cannot carry it.
template <class Handler> void RunHandler(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
