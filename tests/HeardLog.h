#pragma once

// What the program's logging categories hear while a HeardLog lives, in place of the handler that writes
// them out: the level and text of each message.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace kp::test {

class HeardLog final {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    HeardLog() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (context.category && QByteArrayView(context.category).startsWith("kp.")) {
                    messages().push_back({type, text});
                }
            });
    }
    ~HeardLog() { qInstallMessageHandler(previous_); }
    HeardLog(const HeardLog&) = delete;
    HeardLog& operator=(const HeardLog&) = delete;

    // The handler is a plain function, so what it hears lives outside any one HeardLog.
    static std::vector<Message>& messages() {
        static std::vector<Message> heard;
        return heard;
    }
    [[nodiscard]] static bool contains(const QString& part) {
        return std::ranges::any_of(messages(), [&](const Message& m) { return m.text.contains(part); });
    }

private:
    QtMessageHandler previous_;
};

} // namespace kp::test
