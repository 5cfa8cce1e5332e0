#include "KPRecognitionUI/RecognizedTextPresenter.h"

#include "KPRecognitionUI/TextResultWindowController.h"

#include <QWidget>

namespace kp {

RecognizedTextPresenter::RecognizedTextPresenter() = default;

RecognizedTextPresenter::~RecognizedTextPresenter() = default;

void RecognizedTextPresenter::present(const RecognizedText& result, bool removeLineBreaks,
                                      const QScreen* screen) {
    auto window = std::make_unique<TextResultWindowController>(result, removeLineBreaks);
    TextResultWindowController* shown = window.get();
    const std::weak_ptr<bool> alive = alive_;
    window->onCopy = [this, alive](const QString& text) {
        if (alive.lock() && onCopy) onCopy(text);
    };
    window->onClose = [this, alive, shown] {
        if (!alive.lock() || window_.get() != shown) return;
        // The window is inside its own close event: the controller deletes it once that is over.
        window_.reset();
        if (onClosed) onClosed();
    };
    close();
    window_ = std::move(window);
    window_->present(screen);
}

void RecognizedTextPresenter::close() {
    if (!window_) return;
    // Its close forgets it (onClose above); a window already hidden is let go here.
    window_->window()->close();
    window_.reset();
}

} // namespace kp
