#pragma once
// The clipboard object. A bitmap goes on the clipboard as a Windows bitmap file (image/bmp)
// and as PNG (image/png), so that every common paste target takes it.
//
// A selection lives only as long as the client that owns it, yet a capture must stay
// pasteable after the program has ended. So the program calls HandOver on its way out: the
// image goes to the desktop's clipboard manager where one runs and saves it (X11), else to
// TolvaClipboardKeeper, a small detached process that serves it until another client takes
// the clipboard.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TClipboard {
public:
    enum class THandOver { None, Manager, Keeper };

    TClipboard();
    ~TClipboard();

    // Empties the clipboard and puts the image on it. Nothing is copied or encoded here: the
    // clipboard keeps a share of the image's pixels (a later change to the image copies it
    // first), and each format is encoded when a paste first asks for it (here, from a
    // manager, or from the keeper), so neither this nor HandOver waits for an encoder. An
    // image without pixels, or one too large for a bitmap file, throws
    // std::invalid_argument and leaves the clipboard as it was.
    void Assign(const QImage& image);

    // Keeps what Assign put on the clipboard alive once the program has gone, the way the
    // display system allows (the backend decides). Does nothing (None) when nothing was
    // assigned or another client has taken the clipboard since. Call it once on the exit
    // path, while the QApplication still exists; it returns as soon as whoever serves the
    // image after the program holds it. Never throws.
    THandOver HandOver();

    // For the backends' hand-overs.
    bool Assigned() const;
    // How a keeper's start went: whether it said that it holds the clipboard, and how its
    // first process ended (-1 when it did not exit normally or never ran).
    struct TKeeperStart {
        bool Ready = false;
        int Exit = -1;
    };
    // Where the keeper finds the image, the pipe for its ready byte and, when the image is
    // written while it starts, the pipe that says the image is complete.
    static constexpr int KeeperImageFd = 3;
    static constexpr int KeeperReadyFd = 4;
    static constexpr int KeeperFilledFd = 5;
    // Whether the keeper's memory file is written before the keeper starts, or meanwhile by
    // a process split off the program, which the program does not wait for.
    enum class TKeeperFill { BeforeStart, WhileStarting };
    // Starts the keeper (KeeperPath) on the assigned image with these arguments, in a
    // session of its own and holding none of the program's streams, and returns once it
    // holds the clipboard or has exited. Not ready when nothing was assigned.
    TKeeperStart StartKeeper(const std::vector<QByteArray>& arguments,
                             TKeeperFill fill = TKeeperFill::BeforeStart) const;

    // The keeper executable; by default TolvaClipboardKeeper in the program's folder.
    QString KeeperPath;

    // The assigned pixels.
    struct TAssignedImage;

private:
    std::shared_ptr<const TAssignedImage> FImage;
};

// The program's one clipboard.
TClipboard* Clipboard();

// Mime types and X targets under which the image is offered.
inline constexpr const char* BitmapMimeType = "image/bmp";
inline constexpr const char* PngMimeType = "image/png";
