/*
 * Checks the text of the autostart entry and its life on disk. The path and the file depend on
 * XDG_CONFIG_HOME, so the disk test redirects that variable before it asks for either.
 */
#include "KPPlatform/AutostartEntry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kp {
namespace {

// Points the configuration folder at a temporary one for the test's duration.
class ConfigHome {
public:
    // The folder exists before the variable names it, and is deleted only after the destructor has
    // put the old value back, because members are destroyed after the destructor's body.
    ConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

TEST(AutostartEntry, ExecQuotesEveryCharacterTheDesktopWouldReadAsSyntax) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping add up: quoting puts a backslash before a quote, dollar, backtick or
    // backslash, and the file format then doubles each backslash. So $ gains two and a single
    // backslash becomes four, while % is doubled and a space needs only the quotes.
    const Case cases[] = {
        {"/opt/kestrapix/kestrapix", R"(Exec="/opt/kestrapix/kestrapix")"},
        {"/home/a b/Kestrapix.AppImage", R"(Exec="/home/a b/Kestrapix.AppImage")"},
        {"/tmp/100%/k", R"(Exec="/tmp/100%%/k")"},
        {R"(/x/"q"/$HOME/`id`/back\slash)", R"(Exec="/x/\\"q\\"/\\$HOME/\\`id\\`/back\\\\slash")"},
    };
    for (const Case& c : cases) {
        const QStringList lines = AutostartEntry::contents(QString::fromUtf8(c.program)).split(u'\n');
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.exec))) << c.program;
        EXPECT_EQ(lines.front(), "[Desktop Entry]");
    }
}

TEST(AutostartEntry, InstallWritesTheEntryAndRemoveTakesItAway) {
    ConfigHome home;
    const QString expected = QDir(home.path()).filePath("autostart/dev.kestrapix.Kestrapix.desktop");
    EXPECT_EQ(AutostartEntry::filePath(), expected);
    ASSERT_TRUE(AutostartEntry::install("/opt/kestrapix/kestrapix"));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), AutostartEntry::contents("/opt/kestrapix/kestrapix"));
    file.close();
    EXPECT_TRUE(AutostartEntry::remove());
    EXPECT_FALSE(QFile::exists(expected));
    EXPECT_TRUE(AutostartEntry::remove()); // nothing there is no failure
    // Written out, the line break would turn the rest of the path into a line of its own,
    // Hidden=true, so install refuses and leaves no file.
    EXPECT_FALSE(AutostartEntry::install("/opt/k\nHidden=true"));
    EXPECT_FALSE(QFile::exists(expected));
}

} // namespace
} // namespace kp
