#pragma once
// The editor's own line for what its commands report, at the right of its status bar. A note ("Copied
// #1E90FF") shows for a few seconds; a failure ("Save failed: …") stays, marked as one, until the user
// dismisses it, whatever the application's confirmation setting, so a command that failed never looks
// like one that worked. A note arriving meanwhile shows beside the failure.

#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;
class QToolButton;

namespace kp {

class EditorMessageBar final : public QWidget {
    Q_OBJECT

public:
    explicit EditorMessageBar(QWidget* parent = nullptr);

    void showNote(const QString& text);
    void showFailure(const QString& text);
    void dismissFailure();

    // What shows now; empty when nothing does.
    [[nodiscard]] QString note() const;
    [[nodiscard]] QString failure() const;
    [[nodiscard]] QToolButton* dismissButton() const { return dismiss_; }

    static constexpr std::chrono::milliseconds noteDuration{4000};

private:
    QLabel* note_;
    QLabel* failure_;
    QToolButton* dismiss_;
    QTimer* noteTimer_;
};

} // namespace kp
