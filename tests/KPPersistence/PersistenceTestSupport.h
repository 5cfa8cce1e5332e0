#pragma once

#include "KPPersistence/DefaultsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kp::test {

// Records every emission of one signal, with its arguments.
template <typename Argument> class SignalRecorder final {
public:
    template <typename Sender, typename Signal> SignalRecorder(Sender* sender, Signal signal) {
        connection_ =
            QObject::connect(sender, signal, [this](const Argument& value) { values_.push_back(value); });
    }
    ~SignalRecorder() { QObject::disconnect(connection_); }
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;

    [[nodiscard]] int count() const { return int(values_.size()); }
    [[nodiscard]] const Argument& at(int i) const { return values_.at(std::size_t(i)); }
    [[nodiscard]] const Argument& last() const { return values_.back(); }

private:
    QMetaObject::Connection connection_;
    std::vector<Argument> values_;
};

// Points XDG_CONFIG_HOME at a folder of the test's own, so no test reads or writes a real user's settings.
class PersistenceTest : public ::testing::Test {
protected:
    // Done in the constructor, so that members of derived fixtures already open the test's own files.
    PersistenceTest() : savedConfigHome_(qgetenv("XDG_CONFIG_HOME")) {
        // Never the real folder, even when no temporary one could be made.
        qputenv("XDG_CONFIG_HOME",
                home_.isValid() ? QFile::encodeName(home_.path()) : "/nonexistent/kestrapix-test");
    }
    ~PersistenceTest() override { qputenv("XDG_CONFIG_HOME", savedConfigHome_); }
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    [[nodiscard]] QString configHome() const { return home_.path(); }
    [[nodiscard]] static QString settingsPath() { return DefaultsStore::standardFilePath(); }

    static std::shared_ptr<DefaultsStore> openDefaults() { return std::make_shared<DefaultsStore>(); }

    static void writeSettingsFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray readSettingsFile() {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the event loop until the condition holds or a few seconds pass.
    template <typename Condition> static bool waitUntil(Condition condition, int milliseconds = 5000) {
        QDeadlineTimer deadline(milliseconds);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Lets queued signals and the file watcher run out.
    static void settle(int milliseconds = 150) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

private:
    QTemporaryDir home_;
    QByteArray savedConfigHome_;
};

} // namespace kp::test
