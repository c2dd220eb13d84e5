#pragma once
// Answers a modal dialog, form or pop-up menu that the code under test opens and waits on.
// A test cannot assert inside the loop that waits (a failed assertion there would return
// from the answer and leave the loop running until the run's time-out), so this records
// what happened for the test to assert on once the call has returned.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

class ModalAnswer {
public:
    // Polls from the event loop until find gives a widget, then hands it to answer, once.
    // If none shows within a generous while, or the loop still runs a while after the
    // answer, closes the active pop-up or modal widget so that the waiting call returns.
    ModalAnswer(std::function<QWidget*()> find, std::function<void(QWidget&)> answer);
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool Answered() const { return FAnswered; }
    // The widget was closed for want of an answer that ended its loop.
    bool ClosedByForce() const { return FClosedByForce; }

private:
    void Poll();

    std::function<QWidget*()> FFind;
    std::function<void(QWidget&)> FAnswer;
    QTimer FTimer;
    QElapsedTimer FSince;
    bool FAnswered = false;
    bool FClosedByForce = false;
};
