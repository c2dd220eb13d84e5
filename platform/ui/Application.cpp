#include "platform/ui/Application.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SysUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : FArgc(argc), FArgv(argv) {
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this)
        Application = nullptr;
}

namespace {

// One snapshot pixel is one screen pixel, whatever the desktop asks of Qt: every scaling
// setting is taken back before Qt reads it, and font sizes count in pixels at 96 dpi. Where
// the toolkit must follow the output's scale, that scale alone stays, rounded to a whole
// number so that a form's pixel lands on whole screen pixels.
void NeutraliseScaling(bool followOutputScale) {
    for (const char* name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_DEVICE_PIXEL_RATIO", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI",
          "QT_ENABLE_HIGHDPI_SCALING"})
        qunsetenv(name);
    if (followOutputScale)
        qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round");
    else
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "96");
}

// While another program is active the program's stay-on-top forms are not kept above it;
// they are again once the program is active.
void KeepStayOnTopFormsAbove(bool above) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TForm*>(window);
        if (form && form->isVisible() && form->FormStyle() == fsStayOnTop)
            CurrentDesktop().KeepAbove(form->winId(), above);
    }
}

[[noreturn]] void Refuse(const QString& program, const QString& reason) {
    std::fprintf(stderr, "%s: %s\n", program.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    std::exit(1);
}

} // namespace

void TApplication::Initialize(const std::function<void()>& beforeToolkit) {
    if (!qApp) {
        const QString program = FArgc > 0 ? QFileInfo(QString::fromLocal8Bit(FArgv[0])).fileName()
                                          : QStringLiteral("TolvaScreenShot");
        try {
            ChooseSessionBackend();
        } catch (const Exception& e) {
            Refuse(program, e.Message());
        }
        if (beforeToolkit)
            beforeToolkit();
        qputenv("QT_QPA_PLATFORM", CurrentBackend().QtPlatform());
        NeutraliseScaling(CurrentBackend().ToolkitFollowsOutputScale());
        // The program takes no arguments, and Qt is given none of its own options either
        // (-platform, -display, ...): only the program's name.
        FQtArgv = {FArgc > 0 ? FArgv[0] : const_cast<char*>("TolvaScreenShot"), nullptr};
        new QApplication(FQtArgc, FQtArgv.data());
        QApplication::setQuitOnLastWindowClosed(false);
        try {
            CurrentBackend().Start();
        } catch (const Exception& e) {
            Refuse(program, e.Message());
        }
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                         [](Qt::ApplicationState state) {
                             KeepStayOnTopFormsAbove(state == Qt::ApplicationActive);
                         });
    }
    if (!Screen)
        Screen = new TScreen;
    if (!Mouse)
        Mouse = new TMouse;
}

void TApplication::Run() {
    // The main form stays hidden: it exists only to host the session.
    if (FMainForm)
        QApplication::exec();
}

void TApplication::Terminate() {
    FTerminated = true;
    // The loop ends whatever windows are still up: quit() would first ask each shown window
    // to close, and a form that stays up until exit does not.
    QCoreApplication::exit(0);
}

void TApplication::ShowException(const std::exception& error) {
    if (auto* e = dynamic_cast<const Exception*>(&error))
        ShowError(e->Message());
    else
        ShowError(QString::fromLocal8Bit(error.what()));
}

void TApplication::ShowError(const QString& message) {
    if (FErrorBox) {
        FErrorBox(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, ExeName(), message, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

QString TApplication::ExeName() const {
    return FArgc > 0 ? QFileInfo(QString::fromLocal8Bit(FArgv[0])).completeBaseName()
                     : QStringLiteral("TolvaScreenShot");
}

void HandleException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (Application)
            Application->ShowException(e);
        else
            qWarning("Error in an event handler: %s", e.what());
    } catch (...) {
        if (Application)
            Application->ShowError(QStringLiteral("An unknown error occurred."));
        else
            qWarning("Unknown error in an event handler");
    }
}
