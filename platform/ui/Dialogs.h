#pragma once
// The save dialog: a Qt file dialog (not the desktop's own, which could open behind a
// full-screen window that stays on top) owned by the window it is shown over.

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h" // completes TForm for Controls.h

#include <QString>

class QFileDialog;
class QWidget;

class TSaveDialog : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE SetDefaultExt)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
public:
    Q_INVOKABLE explicit TSaveDialog(QObject* owner);

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    // The extension added to a typed name that has none, when the chosen filter names no
    // single extension of its own; given with or without the leading dot.
    QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString& value) { FDefaultExt = value; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }
    // Pairs of description and pattern: "Bitmaps (*.bmp)|*.bmp|All files|*.*".
    QString Filter() const { return FFilter; }
    void SetFilter(const QString& value) { FFilter = value; }
    // The chosen pair, counted from 1.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int value) { FFilterIndex = value; }

    // Shows the dialog modally over parent (the owner's window when null). True when the
    // user confirmed a name: FileName and FilterIndex then hold the choice. A name without
    // an extension gets the chosen filter's. An existing file is not questioned.
    bool Execute(QWidget* parent = nullptr);

protected:
    // Runs with the dialog set up, in place of its modal loop; returns its result code.
    virtual int Run(QFileDialog& dialog);

private:
    QString FFileName;
    QString FDefaultExt;
    QString FTitle;
    QString FFilter;
    int FFilterIndex = 1;
};

// The name filters a dialog shows for a Filter text: one per pair, the pattern in
// parentheses unless the description already ends with them.
QStringList SaveDialogNameFilters(const QString& filter);
