/*
 * Encodes an image as PNG, hands it to Qt's clipboard and then checks that it is really held
 * there. copy stops at the first step that fails, and its error is either the encoder's or the
 * refusal declared here.
 */
#include "KPX11/ClipboardWriter.h"

#include "KPImaging/ImageCodec.h"
#include "KPPlatform/Task.h"
#include "KPX11/X11Session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <cassert>

namespace kp::ClipboardWriter {

namespace {

const QString pngType = QStringLiteral("image/png");

// True when one of this client's windows owns the CLIPBOARD selection: the X server may refuse ownership
// (another client took it at a later time) without Qt telling us.
bool ownsX11Clipboard(const X11Session& session) {
    auto* c = session.connection();
    const xcb_atom_t clipboard = session.atoms().atom("CLIPBOARD");
    auto reply = fetchReply(c, xcb_get_selection_owner(c, clipboard), xcb_get_selection_owner_reply);
    if (!reply || (*reply)->owner == XCB_WINDOW_NONE) return false;
    const auto* setup = xcb_get_setup(c);
    // The mask covers the bits a client chooses for itself, so what is left is the owner's base.
    // With base 0x4600000 and mask 0x1fffff, window 0x4600007 gives 0x4600000 and is ours.
    return ((*reply)->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace

QString message(Failure failure) {
    switch (failure) {
    case Failure::rejected:
        return QStringLiteral("The clipboard rejected the image.");
    }
    return {};
}

QString message(const Error& error) {
    return std::visit(
        [](const auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Failure>)
                return message(e);
            else
                return e.message();
        },
        error);
}

std::expected<std::size_t, Error> copy(const RasterImage& image) {
    assert(isMainThread());
    // Encoded before the clipboard is touched, so an image that cannot be encoded leaves the
    // earlier contents in place.
    auto png = ImageCodec::encode(image, ImageFormat::png, 0.9);
    if (!png) return std::unexpected(Error(png.error()));

    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::unexpected(Error(Failure::rejected));
    clipboard->clear(QClipboard::Clipboard);

    auto* data = new QMimeData; // the clipboard takes ownership
    data->setData(pngType, *png);
    // Turns null if the clipboard deletes the data, so the check below never compares against a
    // dangling pointer.
    QPointer<QMimeData> handedOver(data);
    clipboard->setMimeData(data, QClipboard::Clipboard);

    bool accepted = handedOver && clipboard->mimeData(QClipboard::Clipboard) == handedOver.data();
    if (accepted) {
        // Without an X11 session, Qt's own answer stands.
        if (auto session = X11Session::fromApplication()) accepted = ownsX11Clipboard(*session);
    }
    if (!accepted) return std::unexpected(Error(Failure::rejected));
    return static_cast<std::size_t>(png->size());
}

} // namespace kp::ClipboardWriter
