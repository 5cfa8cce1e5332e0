#pragma once
// One running Kestrapix per user session. The first copy listens on a local socket in the user's runtime
// folder; a later launch finds it there, asks it to come forward and ends.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace kp {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR (private to the user) or, without one, the temporary folder with the user's id in
    // the name; the socket itself is made accessible to its owner only.
    static QString defaultSocketPath();

    // True when this process is the running instance (now listening). False when another instance took
    // the request to come forward: this process should end.
    bool claim();

    // Called on the main thread each time a later launch reaches this instance.
    std::function<void()> onReopen;

    [[nodiscard]] const QString& socketPath() const { return socketPath_; }

private:
    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kp
