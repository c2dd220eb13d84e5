#pragma once
// What an installed program must be, wherever it was installed from: the files it brings
// and the program as its user meets it when started through the link in bin.

#include <QString>
#include <QStringList>
#include <string>

// The result of a command run to its end.
struct CommandResult {
    int ExitCode = -1; // -1 when it did not start or died of a signal
    QString Output;    // standard output and error together
};
CommandResult RunCommand(const QString& program, const QStringList& arguments);

// Every file and link that installing the program puts under the prefix, relative to it:
// the program and keeper, the data files shipped in the source tree, the launcher entry
// and its icons, and the link in bin.
QStringList ExpectedProgramFiles();
// A list of files one to a line, for comparing and showing.
std::string Lines(const QStringList& files);
// The link's place under the prefix and where it points, relative to the link's folder.
QString ProgramLink();
QString ProgramLinkTarget();

// Starts the program through path on a desktop of its own (a screen of 1024 x 768) and checks it
// found its data files and its keeper: the veil, the animated cursor, the magnifier picture, a
// clean exit on Esc, and a region that stays on the clipboard after a double click ends it.
// Reports failures through GoogleTest.
void ExpectProgramWorks(const QString& path);
