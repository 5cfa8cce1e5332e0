#pragma once

#include <QString>

namespace kp {

// Where the editor puts the texts it copies (colour values). A small seam, so that what is copied can be
// checked without a desktop clipboard.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Replaces whatever the clipboard holds with the text, as plain text only; false when the clipboard
    // did not take it.
    virtual bool setText(const QString& text) = 0;
};

} // namespace kp
