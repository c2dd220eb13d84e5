#pragma once
// The clipboard object. A bitmap goes on the clipboard as a Windows bitmap file (image/bmp)
// and as PNG (image/png), so that every common paste target takes it.
//
// On X11 a selection lives only as long as the client that owns it, yet a capture must stay
// pasteable after the program has ended. So the program calls HandOver on its way out: the
// image goes to the desktop's clipboard manager when one runs and saves it, else to
// TolvaClipboardKeeper, a small detached process that serves it until another client takes
// the clipboard.

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

class TClipboard {
public:
    enum class THandOver { None, Manager, Keeper };

    TClipboard();
    ~TClipboard();

    // Empties the clipboard and puts the image on it. Only the pixels are copied here, into
    // the memory the keeper would be given: each format is encoded when a paste first asks
    // for it (here, from a manager, or from the keeper), so neither this nor HandOver waits
    // for an encoder. An image without pixels, or one too large for a bitmap file, throws
    // std::invalid_argument and leaves the clipboard as it was.
    void Assign(const QImage& image);

    // Keeps what Assign put on the clipboard alive once the program has gone. Does nothing
    // (None) when nothing was assigned or another client has taken the clipboard since. Call
    // it once on the exit path, while the QApplication still exists; it returns as soon as
    // the manager or the keeper holds the image. A manager that neither answers nor fetches
    // anything for a moment is taken for absent. Never throws.
    THandOver HandOver();

    enum class TWaylandKeeper { Serving, NoDataControl, Failed };

    // On Wayland a selection dies with the client that set it and no manager takes it over,
    // so the keeper sets it anew through the compositor's data-control protocol. Starts the
    // keeper on what Assign put on the clipboard and returns once it serves it (Serving) or
    // has exited: NoDataControl where the compositor does not offer that protocol, Failed
    // otherwise and when nothing was assigned. Never throws.
    TWaylandKeeper HandToWaylandKeeper();

    // The keeper executable; by default TolvaClipboardKeeper in the program's folder.
    QString KeeperPath;

    // The pixels in memory the keeper can map.
    struct TSharedImage;

private:
    enum class TManagerAnswer { Silent, NotSaved, Saved };

    bool StillOwned() const;
    TManagerAnswer AskManagerToSave();
    void GiveManagerTimeToTake();
    bool HandToKeeper(uint32_t claimed);
    void ForgetOwnership(uint32_t window, uint32_t claimed);

    std::shared_ptr<const TSharedImage> FImage;
};

// The program's one clipboard.
TClipboard* Clipboard();

// Mime types and X targets under which the image is offered.
inline constexpr const char* BitmapMimeType = "image/bmp";
inline constexpr const char* PngMimeType = "image/png";
