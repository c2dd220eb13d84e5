/*
 * A 10 ms timer drives both halves: Poll first looks for the widget and answers it, then keeps
 * ticking as a watchdog against one stopwatch.
 */
#include "tests/support/ModalAnswer.h"

#include <QApplication>

namespace {
constexpr qint64 PatienceMs = 20000;
}

ModalAnswer::ModalAnswer(std::function<QWidget*()> find, std::function<void(QWidget&)> answer)
    : FFind(std::move(find)), FAnswer(std::move(answer)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
    FSince.start();
}

void ModalAnswer::Poll() {
    if (!FAnswered) {
        if (QWidget* shown = FFind()) {
            FAnswered = true;
            // The wait starts afresh: a widget found after 15 s is closed by force after 35 s at
            // the earliest.
            FSince.restart();
            FAnswer(*shown);
            return;
        }
    }
    if (FSince.elapsed() < PatienceMs)
        return;
    FTimer.stop();
    QWidget* open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open) {
        FClosedByForce = true;
        open->close();
    }
}
