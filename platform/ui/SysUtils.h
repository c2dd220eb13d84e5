#pragma once
// Run-time helpers the units call: the error class shown by the application's error box,
// and file-name and date formatting.

#include <QDateTime>
#include <QString>
#include <exception>
#include <stdexcept>

// An error with a message for the user; the message loop shows it in the error box.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// The folder part of a path, with its trailing delimiter.
inline QString ExtractFilePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The extension with its dot (".png"), or empty; a dot in a folder name is not one.
inline QString ExtractFileExt(const QString& path) {
    const qsizetype dot = path.lastIndexOf('.');
    const qsizetype slash = path.lastIndexOf('/');
    return dot <= slash ? QString() : path.mid(dot);
}

// Case-insensitive comparison; 0 when equal.
inline int AnsiCompareText(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Runs body, then cleanup whether or not body threw; an error of body goes on afterwards.
template <class Body, class Cleanup> void TryFinally(Body body, Cleanup cleanup) {
    std::exception_ptr error;
    try {
        body();
    } catch (...) {
        error = std::current_exception();
    }
    cleanup();
    if (error)
        std::rethrow_exception(error);
}
