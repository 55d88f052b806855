/*
 * Drives a whole update from the button click, or from the timed start, to the files on disk. The
 * site publishes a signed description and its files; the updater fetches description and
 * signature, asks the user, downloads, places the files and asks to exit. The fixture collects
 * signals, dialogs and close requests, and the tests compare these with the requests the site saw
 * and with a snapshot of the directory. The site has to be arranged before the click, and the
 * snapshot taken before it too. The parameterised suites at the end run one body over many bad
 * descriptions and failing downloads.
 */
#include "update/Updater.h"

#include "support/FakeContext.h"
#include "support/Loopback.h"
#include "support/MinisignTool.h"
#include "support/UpdateSite.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using Files = std::map<QString, QByteArray>;

// Compared byte for byte with the recorded dialogs. The 10.2.99 in it is the version makeUpdater
// gives the updater, so the two must change together.
const QByteArray kUpdateQuestion = "Update the gateway from version 10.2.99 to version 10.3?";
const QByteArray kExitQuestion = "Are you sure to exit?";

// Keys made once for all tests: the tool takes a moment per key.
struct Keys {
    MinisignKey publisher;
    MinisignKey stranger;
};
// The static is made at the first call, not at program start, so a run that needs no key does not
// wait for the tool.
Keys& keys() {
    static Keys made;
    return made;
}

// The order matters: the site is expected to see the files requested in this order, and the
// parameterised cases change the entry at index 1, tool.exe. The program is listed in capitals on
// purpose, as it must still replace QelmTcpGate.
const std::vector<SiteFile> kRelease = {
    {"QELMTCPGATE", "new program", -1, {}},
    {"tool.exe", QByteArray(100000, 't'), -1, {}},
    {"config.ini", "[new]\r\n", -1, {}},
};

// An updater whose program file sits in a temporary directory, with an update
// site on 127.0.0.1 and recorded dialogs.
class UpdaterTest : public ::testing::Test {
protected:
    FakeContext fake;
    UpdateSite site;
    UpdateSettings settings;
    CloseMode closeMode = CloseMode::Minimise;
    int closeRequests = 0;
    // Initialised from fake, so it has to stay declared after it. The updater in turn comes after
    // the settings, close mode and dialogs it works with, and is destroyed before them.
    QString program = fake.path("QelmTcpGate");
    std::unique_ptr<Updater> updater;
    std::vector<QByteArray> statuses;
    std::vector<bool> finished;
    int exits = 0;
    int minimises = 0;

    void SetUp() override {
        write("QelmTcpGate", "old program");
        // The old program is made executable so that a test can see whether its replacement is
        // executable too.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings.Server = site.server();
        makeUpdater(keys().publisher.publicKey());
    }

    // Can be called again in a test to swap the updater for one with another key or delay. The old
    // one is destroyed along with its connections, so signals are not counted twice. The test must
    // do this before it clicks or starts.
    void makeUpdater(const QByteArray& publicKey, int autoCheckDelayMs = 3000) {
        updater = std::make_unique<Updater>(settings, closeMode, fake.dialogs, [this] { ++closeRequests; },
                                            Updater::Setup{program, "10.2.99", publicKey, autoCheckDelayMs});
        QObject::connect(updater.get(), &Updater::statusChanged, [this](const QByteArray& s) { statuses.push_back(s); });
        QObject::connect(updater.get(), &Updater::finished, [this](bool placed) { finished.push_back(placed); });
        QObject::connect(updater.get(), &Updater::exitConfirmed, [this] { ++exits; });
        QObject::connect(updater.get(), &Updater::minimiseRequested, [this] { ++minimises; });
    }

    void write(const QString& name, const QByteArray& content) const {
        QFile file(fake.path(name));
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }

    // Runs the event loop until finished has been emitted, and returns false after 30 seconds
    // without it. The list is not cleared here, so a second call in one test would return without
    // waiting.
    bool upgrade() {
        updater->btnUpgradeClick();
        return loopback::waitUntil([this] { return !finished.empty(); }, 30000);
    }

    // Takes in every visible and hidden entry, so a temporary or backup file left behind makes a
    // comparison fail. A directory shows only as a marker; its contents are not compared.
    Files files() const {
        Files out;
        for (const QFileInfo& entry :
             QDir(fake.dir.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QFile file(entry.filePath());
            out[entry.fileName()] = entry.isDir() ? QByteArray("<dir>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
        }
        return out;
    }

    bool statusContains(const QByteArray& text) const {
        for (const QByteArray& s : statuses)
            if (s.contains(text))
                return true;
        return false;
    }

    // The requests of an update that stops before any file is downloaded, in the order they are
    // made.
    static std::vector<QByteArray> checkOnly() {
        return {UpdateSite::kDescriptionPath, UpdateSite::kSignaturePath};
    }
};

TEST_F(UpdaterTest, AGoodUpdatePlacesEveryFileThenWritesTheSettingsAndAsksToExit) {
    // Four leftovers with different fates: the older backup is overwritten by the old program,
    // tool.001 is removed because tool.exe is placed, config.ini is replaced without a lasting
    // backup, and other.001 stays because no listed file has that base name.
    write("QelmTcpGate.bak", "older backup");
    write("tool.001", "stale");
    write("config.ini", "[old]\r\n");
    write("other.001", "kept");
    site.publish(keys().publisher, "10.3", kRelease);

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(finished, std::vector<bool>{true});
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(fake.dialogs.errors.empty()) << fake.dialogs.errors.front().toStdString();
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "new program"},
                              {"QelmTcpGate.bak", "old program"},
                              {"config.ini", "[new]\r\n"},
                              {"other.001", "kept"},
                              {"tool.exe", QByteArray(100000, 't')}}));
    EXPECT_TRUE(QFile::permissions(program) & QFile::ExeOwner);
    EXPECT_EQ(site.requestedPaths(),
              (std::vector<QByteArray>{UpdateSite::kDescriptionPath, UpdateSite::kSignaturePath,
                                       "/riraviz_gate/files/QELMTCPGATE", "/riraviz_gate/files/tool.exe",
                                       "/riraviz_gate/files/config.ini"}));
    EXPECT_EQ(fake.dialogs.questions, (std::vector<QByteArray>{kUpdateQuestion, kExitQuestion}));
    EXPECT_EQ(closeRequests, 1);
    // The close mode is the updater's answer to the close request: ConfirmExit after a yes, while
    // a no leaves it at Minimise.
    EXPECT_EQ(closeMode, CloseMode::ConfirmExit);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(minimises, 0);
    EXPECT_TRUE(statusContains("Version 10.3 is in place"));
}

TEST_F(UpdaterTest, NoToTheExitQuestionKeepsTheOldProgramRunningMinimised) {
    site.publish(keys().publisher, "10.3", kRelease);
    // Answers are used in the order of the questions: yes to the update, no to the exit. The new
    // files are therefore in place while the old program goes on running.
    fake.dialogs.answers = {true, false};

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(files()["QelmTcpGate"], "new program");
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(closeMode, CloseMode::Minimise);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(minimises, 1);
    EXPECT_TRUE(statusContains("keeps running version 10.2.99 until it is restarted"));
}

TEST_F(UpdaterTest, DecliningTheUpdateDownloadsNothing) {
    site.publish(keys().publisher, "10.3", kRelease);
    // One answer for whatever is asked, here the update question alone.
    fake.dialogs.answer = false;
    const Files before = files();

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(site.requestedPaths(), checkOnly());
    EXPECT_EQ(files(), before);
    EXPECT_EQ(fake.dialogs.questions, std::vector<QByteArray>{kUpdateQuestion});
    EXPECT_TRUE(fake.dialogs.errors.empty());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(UpdaterTest, WithoutAServerTheButtonSaysSoAndNothingIsRequested) {
    // Changed after the updater was made: it reads the server setting when the button is clicked,
    // not when it is constructed.
    settings.Server.clear();
    updater->btnUpgradeClick();
    // Nothing is expected to happen, so there is no event to wait for; the short spin gives an
    // unwanted request time to reach the site.
    loopback::spin(100);
    EXPECT_EQ(fake.dialogs.errors, std::vector<QByteArray>{
                                       "No update server is configured (settings file, section Update, key Server)"});
    EXPECT_TRUE(site.requestedPaths().empty());
    EXPECT_FALSE(updater->busy());
}

TEST_F(UpdaterTest, AServerSettingThatIsNoHostIsRefused) {
    // A path, a user name, a query and a port that is not a number: each would alter the URL built
    // around the host, so no URL is built at all.
    for (const QByteArray server : {"127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1?x", "127.0.0.1:port"}) {
        settings.Server = server;
        EXPECT_TRUE(updater->descriptionUrl().isEmpty()) << server.toStdString();
    }
    settings.Server = "updates.example.net:8080";
    EXPECT_EQ(updater->descriptionUrl(), "http://updates.example.net:8080/riraviz_gate/upgrade.inf");
}

TEST_F(UpdaterTest, AServerThatIsDownIsToldInOneMessage) {
    // A free port has no listener, so the connection is refused and the check fails without
    // waiting for a deadline.
    settings.Server = "127.0.0.1:" + QByteArray::number(loopback::freePort());
    const Files before = files();
    ASSERT_TRUE(upgrade());
    ASSERT_EQ(fake.dialogs.errors.size(), 1u);
    EXPECT_TRUE(fake.dialogs.errors[0].startsWith("Update check failed: cannot get the update description from http://127.0.0.1:"))
        << fake.dialogs.errors[0].toStdString();
    EXPECT_EQ(files(), before);
}

TEST_F(UpdaterTest, OneCheckAtATime) {
    site.publish(keys().publisher, "10.3", kRelease);
    const QByteArray text = UpdateSite::description("10.3", kRelease);
    // Serves the same text again, only 300 ms late, so the published signature still fits. The
    // delay keeps the first check running while the second click arrives.
    site.serve(UpdateSite::kDescriptionPath, Reply{{300, httpAnswer("200 OK", text)}});
    fake.dialogs.answer = false;
    updater->btnUpgradeClick();
    updater->btnUpgradeClick();
    ASSERT_TRUE(loopback::waitUntil([this] { return !finished.empty(); }, 30000));
    // Two clicks, yet the description and the signature are each requested once.
    EXPECT_EQ(site.requestedPaths(), checkOnly());
    EXPECT_TRUE(statusContains("already running"));
}

TEST_F(UpdaterTest, AFailingPlacementPutsTheOldFilesBackAndAsksNothingMore) {
    write("QelmTcpGate.bak", "older backup");
    write("config.ini", "[old]\r\n");
    // A directory with something in it holds the name config.ini is to be moved to, and a file
    // cannot be renamed over it. The downloads succeed, so the failure comes during placement.
    ASSERT_TRUE(QDir(fake.dir.path()).mkpath("config.ini.uOLD/inside"));
    site.publish(keys().publisher, "10.3", kRelease);
    const Files before = files();

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(finished, std::vector<bool>{false});
    // The snapshot includes the older QelmTcpGate.bak, so the earlier backup has to come back as
    // well as the program.
    EXPECT_EQ(files(), before);
    ASSERT_EQ(fake.dialogs.errors.size(), 1u);
    EXPECT_TRUE(fake.dialogs.errors[0].startsWith("Update failed: cannot rename config.ini"))
        << fake.dialogs.errors[0].toStdString();
    EXPECT_TRUE(fake.dialogs.errors[0].endsWith("the old files are back in place"));
    EXPECT_EQ(fake.dialogs.questions, std::vector<QByteArray>{kUpdateQuestion});
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(closeMode, CloseMode::Minimise);
}

// The automatic check: once, after its delay, only with AutoCheck 1 and a server.
struct AutoCheckCase {
    const char* label;
    bool withServer;
    int autoCheck;
    bool checks;
};

class UpdaterAutoCheck : public UpdaterTest, public ::testing::WithParamInterface<AutoCheckCase> {};

TEST_P(UpdaterAutoCheck, RunsOnlyWhenSwitchedOnWithAServer) {
    const AutoCheckCase& c = GetParam();
    site.publish(keys().publisher, "10.3", kRelease);
    if (!c.withServer)
        settings.Server.clear();
    settings.AutoCheck = c.autoCheck;
    // Replaces the updater from SetUp, whose 3000 ms delay would outlast the waits below. The
    // settings are changed first and the check starts only with start().
    makeUpdater(keys().publisher.publicKey(), 20);
    fake.dialogs.answers = {true, false};
    updater->start();
    if (c.checks) {
        ASSERT_TRUE(loopback::waitUntil([this] { return !finished.empty(); }, 30000));
        EXPECT_EQ(files()["QelmTcpGate"], "new program");
    }
    // With a delay of 20 ms, 300 ms is ample for an unwanted check to show itself, or for a second
    // one after the first has finished.
    loopback::spin(300);
    // Five requests make a full update: description, signature and the three files of the release.
    EXPECT_EQ(site.requestedPaths().size(), c.checks ? 5u : 0u);
    EXPECT_EQ(finished.size(), c.checks ? 1u : 0u);
    EXPECT_TRUE(fake.dialogs.errors.empty());
}

// Two shows that AutoCheck is compared with 1 and not merely tested for being non-zero.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterAutoCheck,
                         ::testing::Values(AutoCheckCase{"NoServer", false, 1, false},
                                           AutoCheckCase{"Off", true, 0, false},
                                           AutoCheckCase{"Two", true, 2, false},
                                           AutoCheckCase{"On", true, 1, true}),
                         [](const auto& test) { return std::string(test.param.label); });

// Descriptions that are rejected whole: nothing but the description and its
// signature is requested, nothing changes on disk, one message says why.
struct Rejection {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* label;
    std::function<void(UpdateSite&)> arrange;
    const char* message;
    // Stands last with a default, so that only the case without a key has to mention it.
    bool programHasKey = true;
};

class UpdaterRejects : public UpdaterTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(UpdaterRejects, TheWholeDescription) {
    const Rejection& r = GetParam();
    // An empty public key stands for a program built without one. The updater is replaced before
    // the click, since the key is handed over at construction.
    if (!r.programHasKey)
        makeUpdater({});
    r.arrange(site);
    const Files before = files();

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(finished, std::vector<bool>{false});
    ASSERT_EQ(fake.dialogs.errors.size(), 1u);
    EXPECT_TRUE(fake.dialogs.errors[0].contains(r.message)) << fake.dialogs.errors[0].toStdString();
    EXPECT_TRUE(fake.dialogs.questions.empty());
    // Checks each path instead of the whole list, because a case may stop before the signature is
    // requested.
    for (const QByteArray& path : site.requestedPaths())
        EXPECT_TRUE(path == UpdateSite::kDescriptionPath || path == UpdateSite::kSignaturePath) << path.toStdString();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(closeRequests, 0);
}

// Signs any text as it is, which lets a case reach the parser with a description that is correctly
// signed but malformed.
void publishSigned(UpdateSite& site, const QByteArray& text) {
    site.serveBody(UpdateSite::kDescriptionPath, text);
    site.serveBody(UpdateSite::kSignaturePath, keys().publisher.sign(text));
}

// Renames the second file in a copy of the release; kRelease itself stays unchanged for the other
// cases.
std::vector<SiteFile> releaseNaming(const QByteArray& name) {
    std::vector<SiteFile> files = kRelease;
    files[1].name = name;
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterRejects,
    ::testing::Values(
        Rejection{"AnotherKey", [](UpdateSite& s) { s.publish(keys().stranger, "10.3", kRelease); },
                  "Update rejected: the signature of the update description does not verify"},
        Rejection{"Tampered",
                  [](UpdateSite& s) {
                      // Publishing first leaves a signature made for the 10.3 text; the
                      // description is then swapped for one that says 10.4, so the two no longer
                      // belong together.
                      s.publish(keys().publisher, "10.3", kRelease);
                      s.serveBody(UpdateSite::kDescriptionPath, UpdateSite::description("10.4", kRelease));
                  },
                  "does not verify"},
        Rejection{"Unsigned",
                  [](UpdateSite& s) {
                      // The signature can be taken away only after publishing has put it there.
                      s.publish(keys().publisher, "10.3", kRelease);
                      s.remove(UpdateSite::kSignaturePath);
                  },
                  "Update rejected: the update description is unsigned (no signature at http://"},
        Rejection{"NoKeyInTheProgram", [](UpdateSite& s) { s.publish(keys().publisher, "10.3", kRelease); },
                  "unsigned (this program carries no update key)", false},
        Rejection{"NoDescription", [](UpdateSite&) {}, "cannot get the update description"},
        Rejection{"Older", [](UpdateSite& s) { s.publish(keys().publisher, "10.2.98", kRelease); },
                  "No update available: the server offers version 10.2.98, this is version 10.2.99"},
        Rejection{"Equal", [](UpdateSite& s) { s.publish(keys().publisher, "10.2.99.0", kRelease); },
                  "No update available"},
        Rejection{"Unreadable", [](UpdateSite& s) { publishSigned(s, R"({"version":"10.3","files":[{"name":"a"}]})"); },
                  "Update rejected: the update description cannot be read"},
        Rejection{"Slash", [](UpdateSite& s) { s.publish(keys().publisher, "10.3", releaseNaming("../tool.exe")); },
                  "names a file outside the program's directory: \"../tool.exe\""},
        Rejection{"DotDot", [](UpdateSite& s) { s.publish(keys().publisher, "10.3", releaseNaming("..")); },
                  "outside the program's directory"},
        Rejection{"Backslash", [](UpdateSite& s) { s.publish(keys().publisher, "10.3", releaseNaming("a\\tool.exe")); },
                  "outside the program's directory"},
        Rejection{"ProgramTwice", [](UpdateSite& s) { s.publish(keys().publisher, "10.3", releaseNaming("QelmTcpGate")); },
                  "lists \"QelmTcpGate\" twice"}),
    [](const auto& test) { return std::string(test.param.label); });

// Downloads that fail: the update is abandoned, every file fetched so far is
// deleted and nothing is placed.
struct DownloadFailure {
    const char* label;
    // A nullptr in the table makes an empty function, which the test skips.
    std::function<void(std::vector<SiteFile>&)> change;  // of the second file
    std::function<void(UpdateSite&)> serve;             // after publishing
    const char* message;
};

class UpdaterAbandons : public UpdaterTest, public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(UpdaterAbandons, WithNothingPlaced) {
    const DownloadFailure& f = GetParam();
    std::vector<SiteFile> release = kRelease;
    // The list is changed before publishing so that the false size or digest ends up in the signed
    // description. The signature is thus valid and only the download can fail.
    if (f.change)
        f.change(release);
    site.publish(keys().publisher, "10.3", release);
    if (f.serve)
        f.serve(site);
    // A successful update would remove this file, so finding it afterwards shows that the clean-up
    // of old files did not run either.
    write("tool.001", "stale");
    const Files before = files();

    ASSERT_TRUE(upgrade());
    EXPECT_EQ(finished, std::vector<bool>{false});
    ASSERT_EQ(fake.dialogs.errors.size(), 1u);
    const QByteArray& error = fake.dialogs.errors[0];
    EXPECT_TRUE(error.startsWith("Update abandoned: \"tool.exe\" from http://127.0.0.1:")) << error.toStdString();
    EXPECT_TRUE(error.contains(f.message)) << error.toStdString();
    EXPECT_TRUE(error.endsWith("; nothing was placed"));
    // The program comes before tool.exe in the release and has been fetched by now, so an equal
    // snapshot also shows that its temporary file was deleted.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(fake.dialogs.questions, std::vector<QByteArray>{kUpdateQuestion});
    EXPECT_EQ(closeRequests, 0);
}

// tool.exe has 100000 bytes. Listed as 100001 it ends one byte short; listed as 99999 it passes
// the limit; with the right size and the digest of other content only the hash check can catch it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterAbandons,
    ::testing::Values(
        DownloadFailure{"Shorter", [](auto& files) { files[1].listedSize = files[1].content.size() + 1; }, nullptr,
                        "100000 bytes instead of the listed 100001"},
        DownloadFailure{"Longer", [](auto& files) { files[1].listedSize = files[1].content.size() - 1; }, nullptr,
                        "larger than the listed 99999 bytes"},
        DownloadFailure{"WrongHash", [](auto& files) { files[1].listedSha256 = sha256Hex("other"); }, nullptr,
                        "its SHA-256 digest differs from the listed one"},
        DownloadFailure{"Missing", nullptr, [](UpdateSite& s) { s.remove("/riraviz_gate/files/tool.exe"); }, "404"},
        DownloadFailure{"ServerStopsMidway", nullptr,
                        [](UpdateSite& s) {
                            // The header announces 100000 bytes but the reply ends after 50000, so
                            // the error comes from the transfer and not from the size comparison.
                            s.serve("/riraviz_gate/files/tool.exe",
                                    Reply{{0, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(50000, 't')}});
                        },
                        "transfer closed"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
