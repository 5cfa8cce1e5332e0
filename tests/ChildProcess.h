#pragma once
// A child process of a test that ends with the test, whatever the outcome: asked to stop, then killed.

#include <QProcess>

namespace kp::test {

struct Child {
    QProcess process;
    ~Child() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(1000);
    }
};

} // namespace kp::test
