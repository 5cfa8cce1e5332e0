#pragma once

#include "KPRecognition/TextBlock.h"
#include "KPRecognitionUI/TextResultWindowController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QScreen;

namespace kp {

// The one recognised-text window of whoever reads text (the screen recognition, an editor): each result
// closes the window showing and opens its own. A closed window deletes itself; one still open goes with
// the presenter. Main thread only.
class RecognizedTextPresenter final {
public:
    RecognizedTextPresenter();
    ~RecognizedTextPresenter();
    RecognizedTextPresenter(const RecognizedTextPresenter&) = delete;
    RecognizedTextPresenter& operator=(const RecognizedTextPresenter&) = delete;

    // Called with the text the window's Copy button put on the clipboard.
    std::function<void(const QString&)> onCopy;
    // Called once the window the user closed has been let go.
    std::function<void()> onClosed;

    // A window for the result, in front and centred on `screen` (else on the primary screen), in place of
    // the one showing. `removeLineBreaks` is its join option's starting state.
    void present(const RecognizedText& result, bool removeLineBreaks, const QScreen* screen);
    // Closes the window showing, if any.
    void close();

    [[nodiscard]] TextResultWindowController* window() const { return window_.data(); }

private:
    QPointer<TextResultWindowController> window_;
    // Tells the window's callbacks whether this presenter is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kp
