#pragma once
// The pieces one editor window is made of, which its commands work on: the shot's document store, the tool
// and measurement controllers, the views the window shows them in, and what reaches outside the editor.
// The editor window builds them and owns them; a command never reaches the window itself.

#include "KPEditorUI/EditorServices.h"
#include "KPImaging/RasterImage.h"
#include "KPRecognitionUI/RecognizedTextPresenter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;

namespace kp {

class CanvasView;
class DocumentStore;
class EditorMessageBar;
class EditorRefresh;
class EditorStatusLine;
class EditorToolbar;
class MeasurementController;
class SettingsStore;
class ToolController;

class EditorParts final : public QObject {
    Q_OBJECT

public:
    EditorParts(const RasterImage& image, bool measurementUnavailable, SettingsStore& settings,
                EditorServices services);
    ~EditorParts() override;
    EditorParts(const EditorParts&) = delete;
    EditorParts& operator=(const EditorParts&) = delete;

    [[nodiscard]] DocumentStore& store() const { return *store_; }
    [[nodiscard]] ToolController& tools() const { return *tools_; }
    [[nodiscard]] MeasurementController& measurement() const { return *measurement_; }
    [[nodiscard]] SettingsStore& settings() const { return settings_; }
    [[nodiscard]] const EditorServices& services() const { return services_; }
    [[nodiscard]] RecognizedTextPresenter& recognizedText() { return recognizedText_; }

    // The window and its views, set once as the window is built, and gone with it; the refresh that keeps
    // them following the parts starts with them.
    struct Views {
        QMainWindow* window = nullptr;
        CanvasView* canvas = nullptr;
        EditorToolbar* toolbar = nullptr;
        EditorStatusLine* statusLine = nullptr;
        EditorMessageBar* messageBar = nullptr;
    };
    void setViews(Views views);
    [[nodiscard]] QMainWindow& window() const { return *views_.window; }
    [[nodiscard]] CanvasView& canvas() const { return *views_.canvas; }
    [[nodiscard]] EditorToolbar& toolbar() const { return *views_.toolbar; }
    [[nodiscard]] EditorStatusLine& statusLine() const { return *views_.statusLine; }
    [[nodiscard]] EditorMessageBar& messageBar() const { return *views_.messageBar; }
    [[nodiscard]] EditorRefresh& refresh() const { return *refresh_; }

    // A note or a refusal, and a failure: both show on the message line at once and go to the owner.
    void note(const QString& text);
    void failure(const QString& text);
    // The flattened document, or nothing after telling the user why it could not be made.
    [[nodiscard]] std::optional<RasterImage> flattened();
    // Whether a text annotation is being typed on the canvas.
    [[nodiscard]] bool isEditingText() const;

    // What the window's owner is asked for by the signals below.
    enum class Request { copy, save, capture };
    // Whether the owner answers the request; a command it does not answer stands disabled or says so.
    [[nodiscard]] bool isAnswered(Request request) const { return answers_ && answers_(request); }
    void setAnswers(std::function<bool(Request)> answers) { answers_ = std::move(answers); }

signals:
    void messageShown(const QString& text);
    void copyRequested(const RasterImage& image);
    void saveRequested(const RasterImage& image);
    void captureRequested();

private:
    SettingsStore& settings_;
    EditorServices services_;
    std::unique_ptr<TextClipboard> ownClipboard_;
    std::unique_ptr<DocumentStore> store_;
    std::unique_ptr<ToolController> tools_;
    std::unique_ptr<MeasurementController> measurement_;
    std::unique_ptr<EditorRefresh> refresh_;
    Views views_;
    std::function<bool(Request)> answers_;
    RecognizedTextPresenter recognizedText_;
};

} // namespace kp
