/*
 * Runs a Qt save dialog from a filter text of description and pattern pairs separated by bars.
 * Execute turns the text into two parallel lists, the name filters shown and the bare patterns,
 * and one index serves both: it selects the starting filter, finds the suffix for it and becomes
 * FilterIndex again afterwards. The fields change only when the user accepts a name.
 */
#include "platform/ui/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

namespace {

// The extension a filter's pattern names ("png" for "*.png"), or empty for "*.*" and
// lists of several.
QString PatternExtension(const QString& pattern) {
    // Anchored at both ends, so "*.tar.gz" and "*.bmp;*.jpg" do not match and the default
    // extension applies to them.
    static const QRegularExpression single(QStringLiteral("^\\*\\.([A-Za-z0-9_]+)$"));
    const QRegularExpressionMatch match = single.match(pattern.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// Takes the second piece of each pair. A last description without a pattern adds nothing here or
// in SaveDialogNameFilters, so the indices of both lists agree.
QStringList Patterns(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList patterns;
    for (qsizetype i = 1; i < parts.size(); i += 2)
        patterns << parts[i];
    return patterns;
}

} // namespace

QStringList SaveDialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i];
        // Qt separates the patterns of a name filter with spaces: "Images|*.bmp;*.png" becomes
        // "Images (*.bmp *.png)".
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        filters << (description.trimmed().endsWith(')')
                        ? description
                        : QStringLiteral("%1 (%2)").arg(description, pattern));
    }
    return filters;
}

TSaveDialog::TSaveDialog(QObject* owner) : TComponent(owner) {}

bool TSaveDialog::Execute(QWidget* parent) {
    if (!parent)
        parent = qobject_cast<QWidget*>(Owner());
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!FTitle.isEmpty())
        dialog.setWindowTitle(FTitle);

    const QStringList nameFilters = SaveDialogNameFilters(FFilter);
    const QStringList patterns = Patterns(FFilter);
    QString defaultExt = FDefaultExt;
    if (defaultExt.startsWith('.'))
        defaultExt.remove(0, 1);
    // The suffix follows the filter the user picks, as the file type list promises.
    auto suffixFor = [&](qsizetype index) {
        // An index outside the list, such as the -1 of a failed indexOf, gives the default
        // extension.
        const QString ext =
            index >= 0 && index < patterns.size() ? PatternExtension(patterns[index]) : QString();
        return ext.isEmpty() ? defaultExt : ext;
    };
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // FilterIndex counts from 1 and may hold any number: with two filters, 0 selects the first
        // and 9 the second. The clamp needs a list that is not empty, which the test above
        // ensures.
        const qsizetype chosen = std::clamp<qsizetype>(FFilterIndex, 1, nameFilters.size()) - 1;
        dialog.selectNameFilter(nameFilters[chosen]);
        dialog.setDefaultSuffix(suffixFor(chosen));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&](const QString& selected) {
                             dialog.setDefaultSuffix(suffixFor(nameFilters.indexOf(selected)));
                         });
    } else {
        dialog.setDefaultSuffix(defaultExt);
    }
    if (!FFileName.isEmpty()) {
        const QFileInfo info(FFileName);
        // A relative name leaves the dialog's directory alone; only its last part is proposed.
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }

    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FFileName = dialog.selectedFiles().constFirst();
    // Stored back counting from 1, so the next Execute starts with the filter used last.
    const qsizetype index = nameFilters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        FFilterIndex = int(index) + 1;
    return true;
}

int TSaveDialog::Run(QFileDialog& dialog) {
    return dialog.exec();
}
