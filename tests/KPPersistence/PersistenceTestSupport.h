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

namespace kp::testing {

// Records every emission of one signal, with its arguments.
template <typename Argument> class SignalRecorder final {
public:
    template <typename Sender, typename Signal> SignalRecorder(Sender* sender, Signal signal) {
        m_connection =
            QObject::connect(sender, signal, [this](const Argument& value) { m_values.push_back(value); });
    }
    ~SignalRecorder() { QObject::disconnect(m_connection); }
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;

    [[nodiscard]] int count() const { return int(m_values.size()); }
    [[nodiscard]] const Argument& at(int i) const { return m_values.at(std::size_t(i)); }
    [[nodiscard]] const Argument& last() const { return m_values.back(); }

private:
    QMetaObject::Connection m_connection;
    std::vector<Argument> m_values;
};

// Points XDG_CONFIG_HOME at a folder of the test's own, so no test reads or writes a real user's settings.
class PersistenceTest : public ::testing::Test {
protected:
    // Done in the constructor, so that members of derived fixtures already open the test's own files.
    PersistenceTest() : m_savedConfigHome(qgetenv("XDG_CONFIG_HOME")) {
        // Never the real folder, even when no temporary one could be made.
        qputenv("XDG_CONFIG_HOME",
                m_home.isValid() ? QFile::encodeName(m_home.path()) : "/nonexistent/kestrapix-test");
    }
    ~PersistenceTest() override { qputenv("XDG_CONFIG_HOME", m_savedConfigHome); }
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    [[nodiscard]] QString configHome() const { return m_home.path(); }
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
    QTemporaryDir m_home;
    QByteArray m_savedConfigHome;
};

} // namespace kp::testing
