#pragma once

#include "KPEditorUI/TextClipboard.h"

namespace kp {

// The desktop's clipboard, through the running application's QClipboard.
class QtTextClipboard final : public TextClipboard {
public:
    bool setText(const QString& text) override;
};

} // namespace kp
