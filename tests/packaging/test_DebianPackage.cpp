// The Debian package: made by CPack with the project's settings from this build's program
// component, its contents and declared dependencies read back with dpkg-deb; and, where the
// test may change the machine, installed with apt, run, and removed without a trace.

#include "tests/packaging/InstalledProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A package entry that is not a folder, as dpkg-deb lists it: "./usr/bin/x -> target".
struct PackageEntry {
    QString Mode;
    QString Path; // from the root, without the leading "./"
    QString LinkTarget;
};

// The paths that installing the program under /usr gives.
QStringList ExpectedUnderUsr() {
    QStringList files;
    for (const QString& file : ExpectedProgramFiles())
        files << "usr/" + file;
    return files;
}

QStringList PackageNames(const QString& field) {
    QStringList names;
    for (const QString& alternatives : field.split(',', Qt::SkipEmptyParts)) {
        for (const QString& alternative : alternatives.split('|', Qt::SkipEmptyParts))
            names << alternative.trimmed().section(' ', 0, 0).section(':', 0, 0);
    }
    return names;
}

bool PackageInstalled() {
    return RunCommand("dpkg-query", {"-W", "-f=${Status}", "tolvascreenshot"})
        .Output.contains("install ok installed");
}

// Installing changes the machine, so only where that is ours to do: as root, with apt, and
// with no copy of the program installed already (a user's own is left alone).
QString WhyNotInstall() {
    if (geteuid() != 0)
        return "installing needs root";
    if (QStandardPaths::findExecutable("apt-get").isEmpty())
        return "no apt-get on this machine";
    if (PackageInstalled() || QFileInfo::exists("/usr/" TOLVA_INSTALL_PROGRAM_DIR))
        return "the program is installed on this machine already";
    return {};
}

CommandResult Apt(const QStringList& arguments) {
    // Waits for another apt or dpkg to finish rather than failing on its lock.
    return RunCommand("env", QStringList{"DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                                         "-o", "DPkg::Lock::Timeout=600"} +
                                 arguments);
}

// Removes the package, if installed, when the test ends however it ends.
struct InstalledPackage {
    ~InstalledPackage() {
        if (PackageInstalled())
            Apt({"purge", "tolvascreenshot"});
    }
};

} // namespace

class DebianPackage : public testing::Test {
protected:
    // The package, once for all tests: the program component installed (stripped) under the
    // /usr of a folder of its own, and packed from there, as it lies, with the project's CPack
    // settings. CPack's own install step would first rebuild the whole tree, tests and all.
    static void SetUpTestSuite() {
        work = new QTemporaryDir;
        made = new CommandResult(
            RunCommand(TOLVA_CMAKE, {"--install", TOLVA_BUILD_DIR, "--component", "program",
                                     "--strip", "--prefix", work->filePath("stage/usr")}));
        if (made->ExitCode != 0)
            return;
        *made = RunCommand(TOLVA_CPACK,
                           {"--config", TOLVA_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB", "-B",
                            work->filePath("out"), "-D", "CPACK_INSTALL_CMAKE_PROJECTS=", "-D",
                            "CPACK_INSTALLED_DIRECTORIES=" + work->filePath("stage") + ";.", "-D",
                            "CPACK_PACKAGING_INSTALL_PREFIX=/"});
        const QStringList debs = QDir(work->filePath("out")).entryList({"*.deb"}, QDir::Files);
        if (debs.size() == 1)
            package = new QString(work->filePath("out/" + debs[0]));
    }
    static void TearDownTestSuite() {
        delete package;
        package = nullptr;
        delete made;
        delete work;
    }

    void SetUp() override { ASSERT_TRUE(package) << made->Output.toStdString(); }

    static QString Field(const QString& name) {
        const CommandResult field = RunCommand("dpkg-deb", {"-f", *package, name});
        EXPECT_EQ(field.ExitCode, 0) << field.Output.toStdString();
        return field.Output.trimmed();
    }

    static std::vector<PackageEntry> Contents() {
        const CommandResult listing = RunCommand("dpkg-deb", {"-c", *package});
        EXPECT_EQ(listing.ExitCode, 0) << listing.Output.toStdString();
        std::vector<PackageEntry> entries;
        // mode owner/group size date time ./path [-> target]
        static const QRegularExpression line(
            R"(^(\S+)\s+\S+\s+\d+\s+\S+\s+\S+\s+\./(\S*?)(?: -> (\S+))?$)");
        for (const QString& text : listing.Output.split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            EXPECT_TRUE(m.hasMatch()) << text.toStdString();
            if (m.hasMatch() && !m.captured(1).startsWith('d'))
                entries.push_back({m.captured(1), m.captured(2), m.captured(3)});
        }
        return entries;
    }

    static QStringList PackagedFiles() {
        QStringList paths;
        for (const PackageEntry& entry : Contents())
            paths << entry.Path;
        paths.sort();
        return paths;
    }

    static QTemporaryDir* work;
    static CommandResult* made;
    static QString* package;
};

QTemporaryDir* DebianPackage::work = nullptr;
CommandResult* DebianPackage::made = nullptr;
QString* DebianPackage::package = nullptr;

TEST_F(DebianPackage, HoldsTheProgramItsDataAndLauncherFilesUnderUsr) {
    EXPECT_EQ(Lines(PackagedFiles()), Lines(ExpectedUnderUsr()));
    for (const PackageEntry& entry : Contents()) {
        if (entry.Path == "usr/" + ProgramLink()) {
            EXPECT_EQ(entry.LinkTarget, ProgramLinkTarget());
        }
        if (entry.Path.startsWith("usr/" TOLVA_INSTALL_PROGRAM_DIR "/Tolva")) {
            EXPECT_EQ(entry.Mode, "-rwxr-xr-x") << entry.Path.toStdString();
        }
    }
    EXPECT_EQ(Field("Package"), "tolvascreenshot");
    EXPECT_EQ(Field("Architecture"), RunCommand("dpkg", {"--print-architecture"}).Output.trimmed());
}

// Computed from the binaries, so they name the libraries' run-time packages; the font is
// the one added by hand.
TEST_F(DebianPackage, DependsOnRunTimeLibrariesAndTheCjkFontOnly) {
    const QStringList depends = PackageNames(Field("Depends"));
    for (const char* needed : {"fonts-wqy-microhei", "libqt6widgets6", "libqt6gui6", "libqt6core6",
                               "libxcb1", "libc6"}) {
        EXPECT_TRUE(
            depends.filter(QRegularExpression(QStringLiteral("^%1(t64)?$").arg(needed))).size() ==
            1)
            << needed << " missing from: " << depends.join(", ").toStdString();
    }
    for (const QString& name : depends)
        EXPECT_FALSE(name.endsWith("-dev") || name.endsWith("-dbg")) << name.toStdString();
    EXPECT_EQ(QSet<QString>(depends.begin(), depends.end()).size(), depends.size())
        << depends.join(", ").toStdString();
}

// Loaded at run time or reached over the session bus, so no binary names them.
TEST_F(DebianPackage, RecommendsQtsWaylandPluginAndTheDesktopPortal) {
    EXPECT_EQ(PackageNames(Field("Recommends")),
              QStringList({"qt6-wayland", "xdg-desktop-portal"}));
}

TEST_F(DebianPackage, InstalledWithApt_RunsThroughTheLink_PurgedWithoutATrace) {
    const QString why = WhyNotInstall();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Nothing goes on the machine but what the package is meant to hold.
    ASSERT_EQ(Lines(PackagedFiles()), Lines(ExpectedUnderUsr()));
    const InstalledPackage cleanUp;
    const CommandResult installed = Apt({"install", "--no-install-recommends", *package});
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output.toStdString();

    // What dpkg recorded is what the package holds, and it is on disk.
    QStringList recorded;
    const CommandResult listed = RunCommand("dpkg", {"-L", "tolvascreenshot"});
    for (const QString& path : listed.Output.split('\n', Qt::SkipEmptyParts)) {
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(path.toStdString())))
            recorded << path.mid(1);
    }
    recorded.sort();
    EXPECT_EQ(Lines(recorded), Lines(ExpectedUnderUsr()));
    for (const QString& file : ExpectedProgramFiles())
        EXPECT_TRUE(std::filesystem::exists("/usr/" + file.toStdString())) << file.toStdString();
    ExpectProgramWorks("/usr/" + ProgramLink());

    const CommandResult purged = Apt({"purge", "tolvascreenshot"});
    EXPECT_EQ(purged.ExitCode, 0) << purged.Output.toStdString();
    EXPECT_FALSE(PackageInstalled());
    for (const QString& file : ExpectedProgramFiles())
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status("/usr/" + file.toStdString())))
            << file.toStdString();
    EXPECT_FALSE(std::filesystem::exists("/usr/" TOLVA_INSTALL_PROGRAM_DIR));
}
