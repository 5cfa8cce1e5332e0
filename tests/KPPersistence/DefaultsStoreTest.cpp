/*
 * Runs the settings store against a real JSON file in a config folder made for each test, covering
 * round trips, change signals, several writers, links and files that are broken, unreadable, half
 * written or too large. The broken-file cases put bytes on disk, open a store, then compare what
 * it returns with what lies in the folder and what it signalled or printed to stderr. News of a
 * change made outside a store arrives only while waitUntil or settle runs the event loop. Tests
 * that count signals therefore settle after their own first write, before attaching a recorder.
 */
#include "PersistenceTestSupport.h"

#include "KPPersistence/DefaultsFile.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include "../ResourceBounds.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace kp {
namespace {

using test::PersistenceTest;

// The config folder lasts for one test, so cases looped inside a test share it and have to clear
// up after each other; startOver does this for the broken-file cases.
class DefaultsStoreTest : public PersistenceTest {
protected:
    // A settings file of these bytes, and no file kept aside from an earlier case.
    static void startOver(const QByteArray& bytes) {
        const QDir folder = QFileInfo(settingsPath()).absoluteDir();
        // Each file kept aside has a name of its own, so one left from the previous case would
        // spoil a check that exactly one exists.
        for (const QString& name : folder.entryList({"settings.json.unreadable-*"}, QDir::Files))
            QFile::remove(folder.filePath(name));
        writeSettingsFile(bytes);
    }
};

// Tells whether a file was replaced: a save that renames a new file into place gives the path
// another inode, even if the bytes are equal. A failed stat gives 0, so a missing file reads as 0
// too.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(DefaultsStoreTest, EveryKindOfValueSurvivesTheFileUnderTheConfigFolder) {
    // The position in this list is also the key, so the binary value is stored under "4". The
    // array holds a further binary value, which checks that the conversion reaches into nested
    // values.
    const DefaultsValue values[] = {
        true,
        std::int64_t{-42},
        2.5,
        "text with ünïcode",
        DefaultsValue::binary({0x00, 0xff, 0x10, 0x80}),
        DefaultsValue::array({1, "two", DefaultsValue::binary({7})}),
        DefaultsValue::object({{"b", 1}, {"a", DefaultsValue::array()}}),
    };
    {
        // The inner scope destroys this store before the file is read, so what follows depends on
        // the disk alone.
        DefaultsStore defaults;
        EXPECT_EQ(defaults.filePath(), configHome() + "/kestrapix/settings.json");
        for (std::size_t i = 0; i < std::size(values); ++i)
            EXPECT_TRUE(defaults.setObject(std::to_string(i), values[i]));
    }
    // With exceptions off, bad JSON parses to a discarded value, which the is_object check then
    // catches.
    const auto onDisk = DefaultsDocument::parse(readSettingsFile().toStdString(), nullptr, false);
    ASSERT_TRUE(onDisk.is_object());
    // JSON has no binary type, so bytes are stored as a "$data" object in Base64: 00 ff 10 gives
    // "AP8Q" and the last byte, 80, gives "gA==".
    EXPECT_EQ(onDisk["dev.kestrapix.Kestrapix"]["4"], DefaultsValue::object({{"$data", "AP8QgA=="}}));

    DefaultsStore reopened;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto stored = reopened.object(std::to_string(i));
        ASSERT_TRUE(stored) << i;
        EXPECT_EQ(*stored, values[i]) << i;
    }
    EXPECT_FALSE(reopened.object("missing"));
}

TEST_F(DefaultsStoreTest, AnEqualWriteChangesNothingAndSignalsNothing) {
    DefaultsStore defaults;
    ASSERT_TRUE(defaults.setObject("k", "v"));
    // Taken after the first write and compared at the end: a store that saved again without need
    // would leave a new inode behind.
    const ino_t before = inodeOf(settingsPath());
    // Lets the events of the first write pass, so that they are not counted against the calls
    // under test.
    settle();
    test::SignalRecorder<QStringList> spy(&defaults, &DefaultsStore::changed);
    // The result tells whether anything changed: it is false for a value equal to the stored one
    // and for removing a key that was never there.
    EXPECT_FALSE(defaults.setObject("k", "v"));
    EXPECT_FALSE(defaults.removeObject("never-written"));
    settle();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(inodeOf(settingsPath()), before); // not even rewritten
}

TEST_F(DefaultsStoreTest, AChangeThroughOneStoreReachesAnotherOverTheSameFile) {
    DefaultsStore writer;
    DefaultsStore reader;
    test::SignalRecorder<QStringList> spy(&reader, &DefaultsStore::changed);

    writer.setObject("saveFormat", "png");
    // The reader learns of the write through the file, which takes running the event loop; a
    // direct check here could still see the old state.
    ASSERT_TRUE(waitUntil([&] { return reader.object("saveFormat") == DefaultsValue("png"); }));
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last(), QStringList{"saveFormat"});

    // A second change reaches it too: the watch survives the rename that replaced the file.
    writer.removeObject("saveFormat");
    EXPECT_TRUE(waitUntil([&] { return !reader.object("saveFormat"); }));
}

TEST_F(DefaultsStoreTest, WritersThatHaveNotSeenEachOtherKeepEachOthersKeys) {
    DefaultsStore first;
    DefaultsStore second;
    // No event loop runs in between, so neither has heard of the other's write.
    first.setObject("a", 1);
    // The second store was opened before "a" was written. Saving its own picture of the settings
    // would drop that key, so a write has to merge into what the file holds now.
    second.setObject("b", 2);
    // The same in the other direction: the first store has seen its own "a" but not "b".
    first.setObject("c", 3);
    DefaultsStore check;
    EXPECT_EQ(check.object("a"), DefaultsValue(1));
    EXPECT_EQ(check.object("b"), DefaultsValue(2));
    EXPECT_EQ(check.object("c"), DefaultsValue(3));
}

TEST_F(DefaultsStoreTest, ConcurrentReadModifyWritesLoseNoKeyAndTearNoFile) {
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    constexpr int perWriter = 60;
    auto writer = [](char prefix) {
        // Each thread has its own DefaultsFile, so the protection has to work between separate
        // objects on one path, as it would between processes, and can't rest on a mutex held in
        // the object.
        const DefaultsFile file(DefaultsStore::standardFilePath());
        for (int i = 0; i < perWriter; ++i) {
            file.update([&](DefaultsDocument& document) {
                // The prefixes keep the keys apart: x0 to x59 from one thread and y0 to y59 from
                // the other.
                document["domain"][prefix + std::to_string(i)] = i;
                return true;
            });
        }
    };
    std::thread one(writer, 'x');
    std::thread two(writer, 'y');
    one.join();
    two.join();
    const auto document = DefaultsFile(settingsPath()).load();
    // 2 * 60 = 120 keys. Had one thread loaded the document before the other saved and then
    // written it back, the other's key would be gone and the count lower.
    EXPECT_EQ(document["domain"].size(), std::size_t{2 * perWriter});
}

TEST_F(DefaultsStoreTest, PersistentDomainsAreReadAndRemovedAsAWhole) {
    DefaultsStore defaults;
    // A domain that was never written is absent, which is different from an empty dictionary.
    EXPECT_FALSE(defaults.persistentDomain(defaults.domainName()));
    defaults.setObject("k", true);
    ASSERT_TRUE(defaults.setPersistentDomain("other", DefaultsValue::object({{"x", 1}})));
    // A domain has to be a dictionary; an array is refused and the call reports no change.
    EXPECT_FALSE(defaults.setPersistentDomain("bad", DefaultsValue::array()));
    EXPECT_EQ(defaults.persistentDomain(defaults.domainName()), DefaultsValue::object({{"k", true}}));

    test::SignalRecorder<QStringList> spy(&defaults, &DefaultsStore::changed);
    EXPECT_TRUE(defaults.removePersistentDomain(defaults.domainName()));
    // No event loop has run since the removal, so the signal is sent from within the call itself.
    // It names the keys that went away with the domain.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), QStringList{"k"});
    EXPECT_FALSE(defaults.object("k"));
    EXPECT_FALSE(defaults.removePersistentDomain(defaults.domainName()));

    // A fresh store shows that the removal reached the file and left the other domain alone.
    DefaultsStore reopened;
    EXPECT_FALSE(reopened.persistentDomain(reopened.domainName()));
    EXPECT_EQ(reopened.persistentDomain("other"), DefaultsValue::object({{"x", 1}}));
}

// Gives bare file names, not paths; callers put the settings folder in front. The pattern must
// match the one in startOver, or cases would see each other's files.
QStringList keptFiles() {
    return QDir(QFileInfo(DefaultsStore::standardFilePath()).absolutePath())
        .entryList({"settings.json.unreadable-*"}, QDir::Files);
}

TEST_F(DefaultsStoreTest, AnUnreadableFileIsKeptAsideAndTheDefaultsStartEmpty) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The last three are easy to miss: zero bytes count as unreadable, not as empty settings, and
    // both a list and a domain holding a string are valid JSON of the wrong shape.
    const Case cases[] = {
        {"truncated", R"({"dev.kestrapix.Kestrapix": {"saveFormat": "png", "jpegQ)"},
        {"not JSON", "saveFormat = png\n"},
        {"empty", ""},
        {"a list", "[1, 2, 3]"},
        {"a domain that is no dictionary", R"({"dev.kestrapix.Kestrapix": "png"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver(c.bytes);

        ::testing::internal::CaptureStderr();
        // The capture covers construction only, so the single line counted below comes from
        // opening the file and not from later writes.
        auto defaults = std::make_unique<DefaultsStore>();
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(defaults->object("saveFormat"));
        const QStringList kept = keptFiles();
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QFileInfo(settingsPath()).absolutePath() + "/" + kept.front();
        QFile keptFile(keptPath);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        // The kept file must hold the original bytes, so the user can still recover settings from
        // it by hand.
        EXPECT_EQ(keptFile.readAll(), c.bytes);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The message has to name the full path of the kept file, or the user couldn't find it.
        EXPECT_NE(said.find(keptPath.toStdString()), std::string::npos) << said;

        // The program goes on: the next write makes a fresh file and leaves the kept one alone.
        EXPECT_TRUE(defaults->setObject("saveFormat", "jpeg"));
        // A temporary store reads the file anew, so this checks the saved value and not the one in
        // memory.
        EXPECT_EQ(DefaultsStore().object("saveFormat"), DefaultsValue("jpeg"));
        EXPECT_EQ(keptFiles(), kept);
        // The store goes first, so that it isn't there to react when its file is removed.
        defaults.reset();
        QFile::remove(settingsPath());
    }
}

TEST_F(DefaultsStoreTest, AFileSpoiltByAnotherProgramIsKeptAsideWhenSeen) {
    DefaultsStore defaults;
    defaults.setObject("k", 1);
    settle();
    test::SignalRecorder<QStringList> spy(&defaults, &DefaultsStore::changed);
    ::testing::internal::CaptureStderr();
    writeSettingsFile("{\"dev.kestrapix.Kestrapix\": {\"k\": 2");
    // The key disappears once the store has given up on the file and taken the settings as empty.
    // If it had taken in the half-written text, "k" would be 2 and the wait would time out.
    const bool seen = waitUntil([&] { return !defaults.object("k"); });
    ::testing::internal::GetCapturedStderr();
    // Checked only after the capture has ended, because a failed ASSERT returns from the test at
    // once and would leave stderr captured.
    ASSERT_TRUE(seen);
    EXPECT_EQ(spy.last(), QStringList{"k"});
    EXPECT_EQ(keptFiles().size(), 1);
}

TEST_F(DefaultsStoreTest, AFileUnreadableAtStartIsAnnouncedOnceItsOwnerCanListen) {
    writeSettingsFile("{\"dev.kestrapix.Kestrapix\": ");
    ::testing::internal::CaptureStderr();
    DefaultsStore defaults;
    ::testing::internal::GetCapturedStderr();
    // Nothing can be connected while the constructor runs, so the store has to hold this signal
    // back until the event loop turns. Sent from the constructor, it would be lost and the count
    // below would be 0.
    test::SignalRecorder<QString> movedAside(&defaults, &DefaultsStore::unreadableFileMovedAside);
    settle(50);
    ASSERT_EQ(movedAside.count(), 1);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(QFileInfo(movedAside.at(0)).fileName(), keptFiles().front());
}

// A settings file that cannot be read at all is left alone and said once, however often it is looked at: at
// start, at every change that cannot be saved, and when the watcher's wait for a half-written file ends.
TEST_F(DefaultsStoreTest, AFileThatCannotBeReadIsLeftAsItIsAndSaidOnce) {
    struct Case {
        const char* what;
        // Brings about the unreadable state on disk. A false result skips the case and is not a
        // failure.
        std::function<bool()> make; // false where it cannot be shown as this user
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in its place",
         [] {
             // A file may stand here, so it is removed before the folder is made; the inner folder
             // keeps that folder from being empty.
             QFile::remove(settingsPath());
             return QDir().mkpath(settingsPath() + "/inside");
         },
         "a folder stands in its place"},
        {"no read permission",
         [] {
             // Permission bits do not stop root from reading.
             if (::geteuid() == 0) return false;
             writeSettingsFile(R"({"dev.kestrapix.Kestrapix": {"k": 1}})");
             return QFile::setPermissions(settingsPath(), QFileDevice::WriteOwner);
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDir folder = QFileInfo(settingsPath()).absoluteDir();
        ASSERT_TRUE(folder.exists() || QDir().mkpath(folder.path()));
        if (!c.make()) {
            std::cout << "not shown as root: " << c.what << "\n";
            continue;
        }
        // The lock beside the file is the only thing added.
        const auto entries = [&] {
            // Hidden names are included, so a leftover temporary file, whose name starts with a
            // dot, would show up in the comparison at the end.
            QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.removeAll("settings.json.lock");
            return names;
        };
        const QStringList before = entries();

        ::testing::internal::CaptureStderr();
        {
            DefaultsStore defaults;
            // Connected after construction, so the report made at start is caught only by running
            // the event loop next.
            test::SignalRecorder<QString> left(&defaults, &DefaultsStore::unreadableFileLeft);
            settle(50);
            // Neither change can be saved, and neither may add a second report to the one from the
            // start.
            defaults.setObject("k", 2);
            defaults.setObject("k", 3);
            // Long enough for the wait for a half-written file to end, which is the last occasion
            // for a repeated report.
            settle(3600);
            EXPECT_EQ(left.count(), 1);
            // An EXPECT doesn't stop the test, and at(0) throws on an empty list, so the guard
            // lets the capture below still be ended.
            if (left.count() > 0) {
                EXPECT_TRUE(left.at(0).contains(settingsPath())) << left.at(0).toStdString();
                EXPECT_TRUE(left.at(0).contains(c.reason)) << left.at(0).toStdString();
            }
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(entries(), before);
        // What stood at the path is still of the same kind: a folder in the first case, a file in
        // the second.
        EXPECT_EQ(QFileInfo(settingsPath()).isDir(), QString(c.what) == "a folder in its place");

        QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(settingsPath()).removeRecursively();
        QFile::remove(settingsPath());
    }
}

// A settings file kept with the user's other dotfiles is a link: changes reach the file it points to, which
// is replaced whole in its own folder, and the link stays.
TEST_F(DefaultsStoreTest, ALinkedSettingsFileIsWrittenThroughTheLink) {
    const QDir folder = QFileInfo(settingsPath()).absoluteDir();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString dotfiles = configHome() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    struct Case {
        const char* what;
        QString linkText; // as the link holds it
        QString target;   // the file at the end
        QByteArray before;
    };
    // A relative link counts from the folder that holds it, so "../dotfiles" leads from the
    // kestrapix folder to its neighbour. The second case takes two links to reach chained.json,
    // and the third starts with a link that points to nothing.
    const Case cases[] = {
        {"relative", "../dotfiles/kestrapix.json", dotfiles + "/kestrapix.json",
         R"({"dev.kestrapix.Kestrapix": {"kept": 1}})"},
        {"absolute, to a link", dotfiles + "/second-link", dotfiles + "/chained.json",
         R"({"dev.kestrapix.Kestrapix": {"kept": 1}})"},
        {"to a file not made yet", dotfiles + "/later.json", dotfiles + "/later.json", {}},
    };
    QFile::link("chained.json", dotfiles + "/second-link");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not the file it points to, so the next case can put its own
        // link here.
        QFile::remove(settingsPath());
        ASSERT_EQ(::symlink(QFile::encodeName(c.linkText).constData(),
                            QFile::encodeName(settingsPath()).constData()),
                  0);
        if (!c.before.isEmpty()) {
            QFile target(c.target);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write(c.before);
        }
        {
            DefaultsStore defaults;
            // Two writes on purpose: the second has to find its way through the link again after
            // the first has replaced the target.
            EXPECT_TRUE(defaults.setObject("saveFormat", "jpeg"));
            EXPECT_TRUE(defaults.setObject("saveFormat", "png"));
        }
        EXPECT_TRUE(QFileInfo(settingsPath()).isSymLink());
        // Loaded by the target's own path, so the check doesn't depend on the link being followed.
        const auto target = DefaultsFile(c.target).load();
        // A missing key yields null and not an exception, so the comparison fails with a readable
        // message. Dots don't separate steps in a JSON pointer, so the domain name is one step.
        const auto stored = [&](const char* key) {
            return target.value(DefaultsValue::json_pointer(std::string("/dev.kestrapix.Kestrapix/") + key),
                                DefaultsValue());
        };
        EXPECT_EQ(stored("saveFormat"), "png");
        if (!c.before.isEmpty()) {
            EXPECT_EQ(stored("kept"), 1);
        }
        EXPECT_EQ(DefaultsStore().object("saveFormat"), DefaultsValue("png"));
        // Neither the group nor others may read the settings, whether the target existed before or
        // was made by the write.
        EXPECT_EQ(QFileInfo(c.target).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        // No temporary file is left in either folder.
        for (const QDir& dir : {folder, QDir(dotfiles)})
            EXPECT_TRUE(dir.entryList({".kestrapix-*"}, QDir::Files | QDir::Hidden).isEmpty())
                << dir.path().toStdString();
    }
}

// Another program writes the settings file in place, the way an editor saves: it truncates the file, writes
// part of it, pauses longer than the watcher waits for events to settle (up to a second and a half, holding
// the file open all along), and writes the rest (or not).
TEST_F(DefaultsStoreTest, AFileWrittenInPlaceIsReadOnceCompleteAndKeptAsideOnlyWhenItStaysUnreadable) {
    // Its first 20 bytes end inside the domain name, at "Kest", so no part of the settings can be
    // taken from the half-written state.
    const QByteArray complete = R"({"dev.kestrapix.Kestrapix": {"k": 2, "saveFormat": "jpeg"}})";
    struct Case {
        const char* what;
        QByteArray first, rest;
        const char* pause; // seconds
        bool readable;
    };
    const Case cases[] = {
        {"truncated, then written", "", complete, "0.25", true},
        {"half written, then the rest", complete.left(20), complete.mid(20), "0.25", true},
        {"half written, the rest after a long pause", complete.left(20), complete.mid(20), "1.5", true},
        {"half written and left", complete.left(20), "", "0.25", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settingsPath());
        for (const QString& name : keptFiles())
            QFile::remove(QFileInfo(settingsPath()).absolutePath() + "/" + name);
        DefaultsStore defaults;
        defaults.setObject("k", 1);
        // Lets the store's own write settle, so the recorders count only what the outside writer
        // causes.
        settle();
        test::SignalRecorder<QStringList> changes(&defaults, &DefaultsStore::changed);
        test::SignalRecorder<QString> movedAside(&defaults, &DefaultsStore::unreadableFileMovedAside);

        QProcess writer;
        // The word "writer" becomes $0, so the path is $1, the two parts are $2 and $3, and the
        // pause is $4. The redirection surrounds the whole group, so the file is truncated once
        // and stays open through the pause.
        writer.start("/bin/sh",
                     {"-c", R"({ printf '%s' "$2"; sleep "$4"; printf '%s' "$3"; } > "$1")", "writer",
                      settingsPath(), QString::fromUtf8(c.first), QString::fromUtf8(c.rest), c.pause});
        ASSERT_TRUE(writer.waitForStarted());
        ::testing::internal::CaptureStderr();
        // Only the main thread's event loop lets the watcher see the writes as they happen.
        ASSERT_TRUE(waitUntil([&] { return writer.state() == QProcess::NotRunning; }));
        ASSERT_EQ(writer.exitCode(), 0);
        if (c.readable) {
            ASSERT_TRUE(waitUntil([&] { return defaults.object("saveFormat").has_value(); }));
            // Waits on after the new value has arrived, so that a late second signal or a file put
            // aside afterwards would still be noticed.
            settle(1000);
            EXPECT_EQ(defaults.object("k"), DefaultsValue(2));
            EXPECT_EQ(readSettingsFile(), complete);
            EXPECT_TRUE(keptFiles().isEmpty());
            EXPECT_EQ(movedAside.count(), 0);
            // Nothing half written was ever taken in: the settings went from the old to the new at once.
            ASSERT_EQ(changes.count(), 1);
            // Both keys come in one signal: "k" went from 1 to 2 and "saveFormat" from absent to
            // "jpeg".
            EXPECT_EQ(changes.at(0), (QStringList{"k", "saveFormat"}));
        } else {
            // The store first gives the writer time to finish, so this wait is longer than the
            // usual five seconds.
            ASSERT_TRUE(waitUntil([&] { return movedAside.count() > 0; }, 15000));
            settle(1000);
            EXPECT_EQ(movedAside.count(), 1);
            ASSERT_EQ(keptFiles().size(), 1);
            EXPECT_EQ(QFileInfo(movedAside.at(0)).fileName(), keptFiles().front());
            EXPECT_FALSE(defaults.object("k"));
            // A copy went aside; the file a writer may still hold is where it was, as it was.
            QFile kept(movedAside.at(0));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.first);
            EXPECT_EQ(readSettingsFile(), c.first);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Silence is required when the file was completed in the end, and a message when it
        // wasn't.
        EXPECT_EQ(said.empty(), c.readable) << said;
    }
}

// For example, nested(2, "[", "]", "0") gives "[[0]]": the opening text repeated, the inner value,
// then the closing text as many times.
QByteArray nested(int levels, const QByteArray& open, const QByteArray& close,
                  const QByteArray& inner = "1") {
    return open.repeated(levels) + inner + close.repeated(levels);
}

TEST_F(DefaultsStoreTest, HostileFilesAreKeptAsideWithinBoundedTimeAndMemory) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    QByteArray wide = R"({"dev.kestrapix.Kestrapix": {)";
    // Builds "k0": 1,"k1": 1 and so on, with a comma before each entry but the first, so the
    // result is valid JSON and only the number of keys is at fault.
    for (int i = 0; i < 2000; ++i)
        wide += (i ? "," : "") + QByteArray(R"("k)") + QByteArray::number(i) + R"(": 1)";
    wide += "}}";
    const Case cases[] = {
        // Deeper than the parser, the loader and the writer could once go without overflowing the stack.
        {"arrays nested 100,000 deep", nested(100'000, "[", "]"), "it is nested too deeply"},
        {"a value nested 30,000 deep",
         R"({"dev.kestrapix.Kestrapix": {"k": )" + nested(30'000, R"({"a":)", "}") + "}}",
         "it is nested too deeply"},
        {"a domain of 2000 keys", wide, "it holds a dictionary with too many entries"},
        {"more than 8 MiB", R"({"dev.kestrapix.Kestrapix": {"k": ")" + QByteArray(9 << 20, 'x') + R"("}})",
         "it is larger than 8 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver(c.bytes);

        ::testing::internal::CaptureStderr();
        std::unique_ptr<DefaultsStore> defaults;
        // Only opening the store is measured, since that is where the hostile bytes are read. The
        // pointer is declared outside so that the store outlives the measurement.
        const auto cost = test::costOf([&] { defaults = std::make_unique<DefaultsStore>(); });
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(cost.time, test::hangLimit);
        EXPECT_LT(cost.peakGrowthBytes, test::memoryLimit);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(keptFiles().size(), 1);
        // Two of the cases do hold a "k", so this also shows that nothing was taken from a refused
        // file.
        EXPECT_FALSE(defaults->object("k"));
        EXPECT_TRUE(defaults->setObject("k", 2));
        defaults.reset();
        QFile::remove(settingsPath());
    }
}

// What the writer writes, the reader takes: a 400 KB file holding a long list of nested lists (which
// indenting every element would once blow up to 12 MB) is written back compactly, and a change that would
// make a file beyond the reader's 8 MiB is refused, leaving the file as it was.
TEST_F(DefaultsStoreTest, WhatIsWrittenReadsAgainAndWhatWouldNotIsRefused) {
    // One item is 24 + 1 + 24 = 49 bytes, so 8000 of them with 7999 commas and the outer brackets
    // come to 400,001 bytes.
    const QByteArray item = nested(24, "[", "]", "0");
    QByteArray list = "[" + item;
    for (int i = 1; i < 8000; ++i)
        list += "," + item;
    list += "]";
    const QByteArray original =
        R"({"dev.kestrapix.Kestrapix": {"saveFormat": "png", "history": )" + list + "}}";
    startOver(original);
    {
        DefaultsStore defaults;
        ASSERT_TRUE(defaults.object("history"));
        EXPECT_TRUE(defaults.setObject("k", 1));
    }
    const QByteArray written = readSettingsFile();
    // The added key, line breaks and indentation have to fit in 100 bytes, which rules out a line
    // for each list element.
    EXPECT_LT(written.size(), original.size() + 100);
    const DefaultsStore reread;
    EXPECT_TRUE(keptFiles().isEmpty());
    // Compared with the list text parsed on its own, so the compact layout is shown to have lost
    // nothing.
    EXPECT_EQ(reread.object("history"), DefaultsValue::parse(list.toStdString()));
    EXPECT_EQ(reread.object("k"), DefaultsValue(1));
    // Still a file to edit by hand: one setting a line.
    EXPECT_TRUE(written.startsWith("{\n  \"dev.kestrapix.Kestrapix\": {\n    \"saveFormat\": \"png\",\n"))
        << written.left(80).toStdString();

    ::testing::internal::CaptureStderr();
    // Uses the file class directly, because its result carries the failure that the checks below
    // take apart. The callback changes only the document in memory; the size limit applies when it
    // is to be saved.
    const auto update = DefaultsFile(settingsPath()).update([](DefaultsDocument& document) {
        // 9 << 20 is 9,437,184 bytes, past the limit of 8,388,608 even before the other settings
        // are counted.
        document["dev.kestrapix.Kestrapix"]["big"] = std::string(9 << 20, 'x');
        return true;
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(update.failure);
    ASSERT_TRUE(update.failure->is<DefaultsFileError::TooLarge>());
    const QString message = update.failure->message();
    EXPECT_TRUE(
        message.startsWith("The settings could not be saved to " + settingsPath() + ": they would take "))
        << message.toStdString();
    EXPECT_NE(said.find(message.toStdString()), std::string::npos) << said;
    // Byte for byte the same, so the refusal comes before the file on disk is touched.
    EXPECT_EQ(readSettingsFile(), written);
    EXPECT_EQ(DefaultsStore().object("k"), DefaultsValue(1));
    EXPECT_TRUE(keptFiles().isEmpty());
}

TEST_F(DefaultsStoreTest, OnlyStoredKindsAreKeptAndDomainsStayDictionaries) {
    // A domain shaped like tagged data is still a dictionary; a null value has no meaning to the settings.
    writeSettingsFile(R"({"dev.kestrapix.Kestrapix": {"$data": "AAAA"},
                          "other": {"gone": null, "list": [1, null], "kept": [1, {"$data": "AP8="}]}})");
    auto defaults = std::make_shared<DefaultsStore>();
    EXPECT_EQ(defaults->persistentDomain(defaults->domainName()), DefaultsValue::object({{"$data", "AAAA"}}));
    // "gone" is dropped for being null, and "list" is dropped whole, not just its null element.
    // Inside a value the tag does mean data, so "AP8=" becomes the bytes 00 ff.
    EXPECT_EQ(
        defaults->persistentDomain("other"),
        DefaultsValue::object({{"kept", DefaultsValue::array({1, DefaultsValue::binary({0x00, 0xff})})}}));

    SettingsStore settings(defaults);
    // The domain here holds a key that looks like a data tag, and resetting has to work on it as
    // on any dictionary.
    EXPECT_NO_THROW(settings.reset(Settings::saveFormat));
    EXPECT_NO_THROW(settings.resetAll());
    // After the reset the domain is present and empty, not absent.
    EXPECT_EQ(defaults->persistentDomain(defaults->domainName()), DefaultsValue::object());
}

TEST_F(DefaultsStoreTest, AChangeThatIsNotSavedIsReportedToTheCallerAndTheLog) {
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    QDir().mkpath(folder);
    // A "folder" that is a plain file: no folder can be made there, which is the cause to name.
    QFile plain(folder + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString underAFile = plain.fileName() + "/settings.json";

    struct Case {
        const char* what;
        QString path;
        DefaultsFileError expected;
        QString message;
    };
    const Case cases[] = {
        {"no folder", underAFile, DefaultsFileError::folderNotCreated(plain.fileName(), ENOTDIR),
         "The settings could not be saved: the folder " + plain.fileName() + " could not be created (" +
             std::strerror(ENOTDIR) + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        const auto update = DefaultsFile(c.path).update([](DefaultsDocument& document) {
            document["d"]["k"] = 1;
            return true;
        });
        const std::string said = ::testing::internal::GetCapturedStderr();
        // "changed" reports what the callback did, not that it was saved; a caller has to look at
        // "failure" as well.
        EXPECT_TRUE(update.changed);
        ASSERT_TRUE(update.failure);
        EXPECT_EQ(*update.failure, c.expected);
        EXPECT_EQ(update.failure->message(), c.message);
        // The log line is the same message with the program's name in front, so the two can't
        // drift apart.
        EXPECT_NE(said.find("Kestrapix: " + c.message.toStdString() + "\n"), std::string::npos) << said;
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }

    // The same change on a usable path reports no failure, so the error above is due to the folder
    // and not to the change.
    const auto saved = DefaultsFile(settingsPath()).update([](DefaultsDocument& document) {
        document["d"]["k"] = 1;
        return true;
    });
    EXPECT_FALSE(saved.failure);
}

} // namespace
} // namespace kp
