#pragma once
// One running Kestrapix per user session. The first copy listens on a local socket in the user's runtime
// folder; a later launch finds it there, asks it to come forward (or to run a capture action) and ends.
// Either side talks only to a peer of its own user: a socket another user made, in a shared temporary
// folder, is refused, and the copy starts without it.

#include "KPHotKeys/HotKeyID.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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

    // True when this process is the running instance (listening, where it could). False when another
    // instance of this user took the request: to come forward, or to run `capture`; this process should end.
    bool claim(std::optional<HotKeyID> capture = std::nullopt);

    // Called on the main thread each time a later launch reaches this instance.
    std::function<void()> onReopen;
    std::function<void(HotKeyID)> onCapture;

    [[nodiscard]] const QString& socketPath() const { return socketPath_; }

private:
    void serve();

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kp
