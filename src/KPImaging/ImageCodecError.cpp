/*
 * Builds codec errors through named factories, of which only the decoding one carries a path, and
 * turns each kind into its message.
 */
#include "KPImaging/ImageCodecError.h"

#include <QFile>

namespace kp {

ImageCodecError ImageCodecError::decodeFailed(std::filesystem::path file) {
    return {Kind::decodeFailed, std::move(file)};
}

ImageCodecError ImageCodecError::destinationUnavailable() {
    return {Kind::destinationUnavailable, {}};
}

ImageCodecError ImageCodecError::encodeFailed() {
    return {Kind::encodeFailed, {}};
}

QString ImageCodecError::message() const {
    switch (kind_) {
    case Kind::decodeFailed:
        // Only the last path component is shown; decodeName converts its native bytes to a
        // QString.
        return QStringLiteral("Could not read an image from %1.")
            .arg(QFile::decodeName(file_.filename().native().c_str()));
    case Kind::destinationUnavailable:
        return QStringLiteral("Could not create an image destination.");
    case Kind::encodeFailed:
        return QStringLiteral("Could not encode the image.");
    }
    // Reached only if the kind holds none of the enumerators.
    return {};
}

} // namespace kp
