// The alert rules that docs/OPERATIONS.md gives, as an administrator copies
// them: promtool reads them, and they fire on the series this gateway serves.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The guide's indented block that begins with "groups:", without its indent.
QByteArray rulesOfTheGuide() {
    QFile guide(QStringLiteral(QELM_SOURCE_DIR "/docs/OPERATIONS.md"));
    if (!guide.open(QIODevice::ReadOnly))
        return {};
    QByteArray rules;
    bool inside = false;
    for (const QByteArray& line : guide.readAll().split('\n')) {
        if (line == "    groups:")
            inside = true;
        else if (inside && !line.isEmpty() && !line.startsWith("    "))
            break;
        if (inside)
            rules += line.mid(4) + '\n';
    }
    return rules;
}

// Runs promtool with `arguments` in `dir`; its exit code, its output in `output`.
int promtool(const QTemporaryDir& dir, const QStringList& arguments, QByteArray& output) {
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(PROMTOOL_BINARY, arguments);
    if (!run.waitForFinished(60000))
        return -1;
    output = run.readAll();
    return run.exitCode();
}

bool write(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(AlertRules, TheGuidesRulesReadAndTheStoreAlertFiresAfterTwoMinutesOffline) {
    const QByteArray rules = rulesOfTheGuide();
    ASSERT_TRUE(rules.contains("alert: VenueStoreOffline")) << rules.constData();
    QTemporaryDir dir;
    ASSERT_TRUE(write(dir, "rules.yml", rules));
    QByteArray output;
    EXPECT_EQ(promtool(dir, {"check", "rules", "rules.yml"}, output), 0) << output.constData();

    // The store goes at minute 1 and stays away; a gateway whose store answers never alerts.
    ASSERT_TRUE(write(dir, "cases.yml", R"(rule_files: [rules.yml]
evaluation_interval: 30s
tests:
  - interval: 30s
    input_series:
      - series: 'qelmtcpgate_venue_store_up{instance="east:9108"}'
        values: '1 1 0 0 0 0 0 0 0'
      - series: 'qelmtcpgate_venue_store_up{instance="west:9108"}'
        values: '1 1 1 1 1 1 1 1 1'
    alert_rule_test:
      - eval_time: 2m30s
        alertname: VenueStoreOffline
        exp_alerts: []
      - eval_time: 3m30s
        alertname: VenueStoreOffline
        exp_alerts:
          - exp_labels: {instance: "east:9108"}
            exp_annotations:
              summary: "east:9108: the venue's store offline for 2 minutes; see the status page"
)"));
    EXPECT_EQ(promtool(dir, {"test", "rules", "cases.yml"}, output), 0) << output.constData();
}

}  // namespace
