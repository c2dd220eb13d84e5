// The build installed by `cmake --install` into a prefix of its own: the file-system layout,
// the program started through its link in bin, and the addon beside its media library.

#include "tests/packaging/InstalledProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

class InstalledTree : public testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = new QTemporaryDir;
        install = new CommandResult(
            RunCommand(TOLVA_CMAKE, {"--install", TOLVA_BUILD_DIR, "--prefix", prefix->path()}));
    }
    static void TearDownTestSuite() {
        delete install;
        delete prefix;
    }

    void SetUp() override {
        ASSERT_TRUE(prefix->isValid());
        ASSERT_EQ(install->ExitCode, 0) << install->Output.toStdString();
    }

    static QString Installed(const QString& relative) { return prefix->filePath(relative); }

    // Every file and link under the prefix, relative to it.
    static QStringList InstalledFiles() {
        QStringList files;
        QDirIterator it(prefix->path(), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(prefix->path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    static QTemporaryDir* prefix;
    static CommandResult* install;
};

QTemporaryDir* InstalledTree::prefix = nullptr;
CommandResult* InstalledTree::install = nullptr;

TEST_F(InstalledTree, ProgramKeeperAndDataInOneFolder_RelativeLinkInBin_LauncherFiles) {
    QStringList expected = ExpectedProgramFiles();
#ifdef TONEKIT_NODE
    expected << TONEKIT_INSTALL_DIR "/tonekit.node" << TONEKIT_INSTALL_DIR "/libtolva_mci.so";
    expected.sort();
#endif
    EXPECT_EQ(Lines(InstalledFiles()), Lines(expected));

    // Relative, so that the tree works under any prefix and wherever it is moved.
    const std::filesystem::path link = Installed(ProgramLink()).toStdString();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), ProgramLinkTarget().toStdString());
    for (const char* program : {"/TolvaScreenShot", "/TolvaClipboardKeeper"})
        EXPECT_TRUE(QFileInfo(Installed(TOLVA_INSTALL_PROGRAM_DIR) + program).isExecutable())
            << program;
}

TEST_F(InstalledTree, StartedThroughTheLink_FindsItsDataFilesAndItsKeeper) {
    ExpectProgramWorks(Installed(ProgramLink()));
}

#ifdef TONEKIT_NODE
namespace {

// A tenth of a second of silence: 8 kHz, 16-bit mono PCM.
QByteArray SilentWav() {
    constexpr std::uint32_t samples = 800, rate = 8000, bytes = samples * 2;
    QByteArray wav;
    const auto put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            wav.append(static_cast<char>(value >> (8 * i) & 0xff));
    };
    wav.append("RIFF");
    put(36 + bytes, 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav.append("data");
    put(bytes, 4);
    wav.append(QByteArray(bytes, '\0'));
    return wav;
}

} // namespace

// The addon opens a sound only through the media library, which it loads from its own
// folder: an open that succeeds shows the two were installed together.
TEST_F(InstalledTree, AddonOpensASoundThroughTheMediaLibraryBesideIt) {
    const QTemporaryDir folder;
    const QString sound = folder.filePath("silence.wav");
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SilentWav());
    file.close();

    const CommandResult opened = RunCommand(
        TONEKIT_NODE, {"-e",
                       "const tonekit = require(process.argv[1]);"
                       "process.exitCode = tonekit.setAudioFile(process.argv[2]) === 1 ? 0 : 3;",
                       Installed(TONEKIT_INSTALL_DIR "/tonekit.node"), sound});
    EXPECT_EQ(opened.ExitCode, 0) << opened.Output.toStdString();
}
#endif
