// The single-instance socket between a running copy and a later launch: capture actions handed over, and a
// socket or a peer of another user refused. The other user is real: a child process that drops to
// "nobody" before it touches the socket (the tests run as root; elsewhere they are skipped).
#include "Kestrapix/SingleInstance.h"

#include "../EventPump.h"
#include "../HeardLog.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kp {
namespace {

constexpr uid_t nobody = 65534;

// A child process of another user at one end of the socket at `path`. As a server it listens there and
// writes whatever a client sends it to `heard`; as a client it connects and sends `request`.
class Stranger final {
public:
    enum class Role { server, client };

    Stranger(Role role, const std::string& path, const std::string& request = {}) {
        std::array<int, 2> ready{};
        std::array<int, 2> heard{};
        if (::pipe(ready.data()) != 0 || ::pipe(heard.data()) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(ready[0]);
            ::close(heard[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto* at = reinterpret_cast<const sockaddr*>(&address);
            if (role == Role::server) {
                if (::bind(fd, at, sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(4);
                (void)!::write(ready[1], "r", 1);
                for (;;) {
                    const int peer = ::accept(fd, nullptr, nullptr);
                    if (peer < 0) ::_exit(5);
                    char buffer[256];
                    ssize_t got = 0;
                    while ((got = ::read(peer, buffer, sizeof buffer)) > 0)
                        (void)!::write(heard[1], buffer, static_cast<std::size_t>(got));
                    ::close(peer);
                }
            }
            const bool connected = ::connect(fd, at, sizeof address) == 0;
            if (connected) (void)!::write(fd, request.data(), request.size());
            (void)!::write(ready[1], connected ? "c" : "e", 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(heard[1]);
        char answer = 0;
        if (::read(ready[0], &answer, 1) == 1) answer_ = answer;
        ::close(ready[0]);
        heard_ = heard[0];
    }
    ~Stranger() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (heard_ >= 0) ::close(heard_);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    // 'r' once the server listens; 'c' once the client connected and sent, 'e' when it could not connect.
    [[nodiscard]] char answer() const { return answer_; }
    // What the server heard so far (the server end keeps running).
    [[nodiscard]] std::string heard() const {
        std::string text;
        char buffer[256];
        pollfd poll{heard_, POLLIN, 0};
        while (::poll(&poll, 1, 0) == 1 && (poll.revents & POLLIN)) {
            const ssize_t got = ::read(heard_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int heard_ = -1;
    char answer_ = 0;
};

// A folder the stranger can reach too, as the shared temporary folder is.
struct SharedFolder {
    QTemporaryDir dir;
    SharedFolder() {
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)); // rwx for all
    }
    [[nodiscard]] QString socket() const { return dir.filePath("kestrapix.socket"); }
};

TEST(SingleInstance, aLaterLaunchHandsItsCaptureActionToTheRunningCopy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrapix.socket");
    SingleInstance first(path);
    std::vector<HotKeyID> ran;
    int reopened = 0;
    first.onCapture = [&](HotKeyID command) { ran.push_back(command); };
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());
    for (HotKeyID command :
         {HotKeyID::captureFullscreen, HotKeyID::recogniseText, HotKeyID::captureDelayed}) {
        SingleInstance later(path);
        EXPECT_FALSE(later.claim(command));
    }
    SingleInstance plain(path);
    EXPECT_FALSE(plain.claim());
    ASSERT_TRUE(test::pumpUntil([&] { return ran.size() == 3 && reopened == 1; }, 10000));
    EXPECT_EQ(ran,
              (std::vector{HotKeyID::captureFullscreen, HotKeyID::recogniseText, HotKeyID::captureDelayed}));
}

// A capture may wait in an event loop of its own (a copy on Wayland does), while the launch that asked for
// it hangs up and its socket goes: the running copy carries on and still hears the next launch.
TEST(SingleInstance, aCaptureThatWaitsOutlivesTheLaunchThatAskedForIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrapix.socket");
    SingleInstance first(path);
    std::vector<HotKeyID> ran;
    first.onCapture = [&](HotKeyID command) {
        ran.push_back(command);
        QEventLoop waiting;
        QTimer::singleShot(300, &waiting, &QEventLoop::quit);
        waiting.exec();
    };
    ASSERT_TRUE(first.claim());
    for (HotKeyID command : {HotKeyID::captureFullscreen, HotKeyID::captureArea}) {
        SingleInstance later(path);
        EXPECT_FALSE(later.claim(command));
        ASSERT_TRUE(test::pumpUntil([&] { return !ran.empty() && ran.back() == command; }, 10000));
        test::pump(500);
    }
}

// Another user who made the socket first, listening or not, neither gets the request nor stops this copy;
// the log says why later launches will not reach it.
TEST(SingleInstance, aSocketOfAnotherUserIsRefusedAndTheCopyStartsAnyway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    struct Case {
        const char* name;
        bool listening;
        bool ownedBySelf; // the file handed back to this user, so that only the peer's id gives it away
    };
    const Case cases[] = {
        {"a stranger listening", true, false},
        {"a stranger listening on a file of ours", true, true},
        {"a stranger's file left behind", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        const std::string path = QFile::encodeName(shared.socket()).toStdString();
        std::optional<Stranger> stranger(std::in_place, Stranger::Role::server, path);
        ASSERT_EQ(stranger->answer(), 'r');
        // Ended, the stranger leaves its socket file behind.
        if (!c.listening) stranger.reset();
        if (c.ownedBySelf) {
            ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
        }
        test::HeardLog log;
        SingleInstance instance(shared.socket());
        EXPECT_TRUE(instance.claim(HotKeyID::captureArea));
        EXPECT_TRUE(log.contains("belongs to another user"))
            << (log.messages().empty() ? "" : log.messages().front().text.toStdString());
        test::pump(200);
        if (stranger) {
            EXPECT_EQ(stranger->heard(), "");
        }
    }
}

// The socket file is its owner's alone; should its mode be loosened, a request of another user is still
// not run, and one of this user still is.
TEST(SingleInstance, aRequestOfAnotherUserIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    SharedFolder shared;
    SingleInstance first(shared.socket());
    int reopened = 0;
    std::vector<HotKeyID> ran;
    first.onReopen = [&] { ++reopened; };
    first.onCapture = [&](HotKeyID command) { ran.push_back(command); };
    ASSERT_TRUE(first.claim());
    ASSERT_TRUE(QFile::setPermissions(shared.socket(), QFile::Permissions(0x7777)));
    test::HeardLog log;
    {
        Stranger stranger(Stranger::Role::client, QFile::encodeName(shared.socket()).toStdString(),
                          "reopen\ncapture area\n");
        ASSERT_EQ(stranger.answer(), 'c');
        ASSERT_TRUE(
            test::pumpUntil([&] { return log.contains("refused a request from another user"); }, 10000));
    }
    SingleInstance later(shared.socket());
    EXPECT_FALSE(later.claim(HotKeyID::captureWindow));
    ASSERT_TRUE(test::pumpUntil([&] { return !ran.empty(); }, 10000));
    EXPECT_EQ(ran, std::vector{HotKeyID::captureWindow});
    EXPECT_EQ(reopened, 0);
}

} // namespace
} // namespace kp
