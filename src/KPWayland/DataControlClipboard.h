#pragma once
// The compositor's clipboard reached on a connection of our own, through its clipboard-control interface
// (wlroots desktops and KDE Plasma offer it). It takes data from a program that has no window, where the
// plain Wayland clipboard takes it only with the serial of an input event on a focused surface of ours, and
// a capture from the tray or from a key the desktop binds brings none.

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

struct wl_display;
struct wl_proxy;

namespace kp {

class DataControlClipboard final : public QObject {
public:
    // Nothing where no compositor answers or it has no clipboard-control interface. The clipboard lives
    // with the application object.
    static DataControlClipboard* instance();
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    // The data on the clipboard as each of `mimeTypes` (the same bytes for all), served to every program
    // that pastes it until another program copies; true once the compositor has made it the selection.
    bool offer(const QByteArray& data, const QByteArrayList& mimeTypes);

private:
    struct Connection;
    struct Write;
    explicit DataControlClipboard(std::unique_ptr<Connection> connection);

    void dispatch();
    void serve(const QByteArray& mimeType, int fd);
    void carryOn(Write& write);
    void dropSource();

    static void onSelection(void* self, wl_proxy* device, wl_proxy* offer);
    static void onFinished(void* self, wl_proxy* device);
    static void onSend(void* self, wl_proxy* source, const char* mimeType, int32_t fd);
    static void onCancelled(void* self, wl_proxy* source);

    std::unique_ptr<Connection> connection_;
    wl_proxy* source_ = nullptr;
    QByteArray data_;
    QByteArrayList mimeTypes_;
    int selectionsSeen_ = 0;
    bool usable_ = true;
    std::vector<std::unique_ptr<Write>> writes_;
};

} // namespace kp
