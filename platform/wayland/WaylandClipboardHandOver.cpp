/*
 * Passes the clipboard's content to a separately started keeper and reports whether it took over.
 * WaylandHandOverClipboard first makes sure the program still owns the clipboard, then reduces the
 * result of HandToWaylandKeeper to two outcomes: Keeper once the keeper is ready, None otherwise.
 */
#include "platform/wayland/WaylandClipboardHandOver.h"

#include "platform/keeper/ClipboardKeeper.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

TWaylandKeeper HandToWaylandKeeper(const TClipboard& clipboard) {
    if (!clipboard.Assigned())
        return TWaylandKeeper::Failed;
    // The keeper learns from its arguments which descriptor numbers carry the image and its ready
    // signal.
    const TClipboard::TKeeperStart start =
        clipboard.StartKeeper({"--wayland", QByteArray::number(TClipboard::KeeperImageFd),
                               QByteArray::number(TClipboard::KeeperReadyFd)});
    if (start.Ready)
        return TWaylandKeeper::Serving;
    // The exit code is consulted only for a keeper that never became ready.
    return start.Exit == ClipboardKeeperNoDataControl ? TWaylandKeeper::NoDataControl
                                                      : TWaylandKeeper::Failed;
}

TClipboard::THandOver WaylandHandOverClipboard(TClipboard& clipboard) {
    // Lets the news of another client's copy arrive, so that it is not overwritten.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!clipboard.Assigned() || !QGuiApplication::clipboard()->ownsClipboard())
        return TClipboard::THandOver::None;
    switch (HandToWaylandKeeper(clipboard)) {
    case TWaylandKeeper::Serving:
        return TClipboard::THandOver::Keeper;
    case TWaylandKeeper::NoDataControl:
        std::fprintf(stderr,
                     "%s: the compositor offers no data-control protocol; the image "
                     "left the clipboard with the program.\n",
                     qPrintable(QCoreApplication::applicationName()));
        return TClipboard::THandOver::None;
    // Nothing is printed here; the caller gets the same None as without data control.
    case TWaylandKeeper::Failed:
        break;
    }
    return TClipboard::THandOver::None;
}
