#include "KPRecognitionUI/RecognizedTextPresenter.h"

#include "KPRecognitionUI/TextResultWindowController.h"

#include <QWidget>

namespace kp {

RecognizedTextPresenter::RecognizedTextPresenter() = default;

RecognizedTextPresenter::~RecognizedTextPresenter() {
    if (window_ && window_->window()) delete window_->window();
}

void RecognizedTextPresenter::present(const RecognizedText& result, bool removeLineBreaks,
                                      const QScreen* screen) {
    // Owned by its window, which deletes itself once closed.
    auto* window = new TextResultWindowController(result, removeLineBreaks);
    const std::weak_ptr<bool> alive = alive_;
    window->onCopy = [this, alive](const QString& text) {
        if (alive.lock() && onCopy) onCopy(text);
    };
    window->onClose = [this, alive, window] {
        if (!alive.lock() || window_ != window) return;
        window_.clear();
        if (onClosed) onClosed();
    };
    close();
    window_ = window;
    window_->present(screen);
}

void RecognizedTextPresenter::close() {
    if (!window_) return;
    // Its close forgets it (onClose above) and deletes it once the close is over.
    window_->window()->close();
    window_.clear();
}

} // namespace kp
