/*
 * Builds the whole status page as one string from a snapshot and its health verdict. Small helpers
 * each return a finished piece of HTML, and statusPage sets them into the frame of header, gate
 * list and site figures. Text is escaped where it is turned into markup, so a helper's result goes
 * in as it stands: escaping it again would show the tags, and leaving a value unescaped would let
 * it become markup.
 */
#include "monitor/StatusPage.h"

#include "monitor/StatusWords.h"

#include <QString>

namespace {

// Escapes the two angle brackets, the ampersand and the double quote, but not the single quote, so
// attributes in this page have to use double quotes.
QString esc(const QString& text) { return text.toHtmlEscaped(); }
QString num(qint64 n) { return QString::number(n); }

// The class names here are the ones gateItem, venueBand and statusPage write, so a rename has to
// be made on both sides. The text is read as Latin-1 later and must stay plain ASCII.
constexpr char kStyle[] = R"(
body{font-family:system-ui,sans-serif;margin:0;padding:1rem;background:#f4f5f7;color:#1d1f23;line-height:1.4}
header,main,footer{max-width:72rem;margin:0 auto}
h1{font-size:1.4rem;margin:0}.program{margin:0 0 .5rem;color:#555b66}h2{font-size:1.15rem;margin:1.2rem 0 .5rem}h3{font-size:1.05rem;margin:0 0 .4rem}
.health{padding:.5rem .75rem;border-radius:.4rem;font-weight:600;border-left:.5rem solid;margin:0 0 .5rem}
.health.ok{background:#e3f4e6;border-color:#1e7b34}.health.bad{background:#fbe4e4;border-color:#b3261e}
.health.warn{background:#fdf0d5;border-color:#a15c00}.health .detail{font-weight:400}
ul.gates{list-style:none;padding:0;margin:0;display:grid;gap:.75rem;grid-template-columns:repeat(auto-fit,minmax(15rem,1fr))}
.gate{background:#fff;border-radius:.5rem;padding:.75rem;border-top:.35rem solid #8a8f98}
.gate.online{border-top-color:#1e7b34}.gate.offline{border-top-color:#b3261e}
.state{font-size:.85rem;font-weight:600;padding:.1rem .4rem;border-radius:.3rem;margin-left:.4rem}
.online .state{background:#e3f4e6;color:#14571f}.offline .state{background:#fbe4e4;color:#8c1d18}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem .75rem;margin:0}dt{color:#555b66}dd{margin:0;overflow-wrap:anywhere}
.code{white-space:nowrap}
.site{background:#fff;border-radius:.5rem;padding:.75rem}
footer{color:#555b66;font-size:.85rem;margin-top:1rem}
)";

// Returns markup with its values already escaped, ready for row.
QString lastDecision(const GateScans& scans) {
    if (!scans.last)
        return QStringLiteral("none yet");
    const LastDecision& d = *scans.last;
    return esc(statuswords::time(d.at)) + " <strong>" + esc(QString::fromLatin1(d.result)) + "</strong> \"" +
           esc(statuswords::text(d.message)) + "\" <span class=\"code\">code " +
           esc(statuswords::codeShown(d.codeTail)) + "</span>";
}

// Neither argument is escaped here: the term is a fixed word, and the caller must have escaped the
// value or know that it needs none.
QString row(const QString& term, const QString& escapedValue) {
    return "<dt>" + term + "</dt><dd>" + escapedValue + "</dd>";
}

QString gateItem(std::size_t slot, const GateFigures& g) {
    const QString letter = statuswords::letter(slot);
    // One word serves as the CSS class, the data-state value and the text shown, so the three
    // cannot disagree. An online gate in slot 0 gets the class "gate online", the id "gate-A" and
    // the text "● online".
    const QString state = g.online ? QStringLiteral("online") : QStringLiteral("offline");
    return "<li class=\"gate " + state + "\" id=\"gate-" + letter + "\" data-state=\"" + state + "\"><h3>Gate " +
           letter + "<span class=\"state\">" + (g.online ? "● " : "○ ") + state + "</span></h3><dl>" +
           row("Serial", g.serial.isEmpty() ? QStringLiteral("none") : esc(QString::fromLatin1(g.serial))) +
           row("Direction", statuswords::direction(g.exit)) + row("Entries today", num(g.scans.entries)) +
           row("Exits today", num(g.scans.exits)) + row("Last decision", lastDecision(g.scans)) + "</dl></li>";
}

// The cloud links matter only while the gates are relayed to the cloud.
QString links(const MonitorSnapshot& s) {
    QString cloud;
    // The separator follows every item but the last, so two gates read "A up, B down".
    for (std::size_t i = 0; i < s.gates.size(); ++i)
        cloud += statuswords::letter(i) + (s.gates[i].cloudLinkUp ? " up" : " down") +
                 (i + 1 < s.gates.size() ? ", " : "");
    // The outcome names go into the page unescaped, so they must stay free of markup characters.
    QString validation;
    for (std::size_t i = 0; i < s.validation.size(); ++i)
        validation += QString::fromLatin1(CountedValidator::kOutcomeNames[i]) + " " +
                      num(static_cast<qint64>(s.validation[i])) + (i + 1 < s.validation.size() ? ", " : "");
    return (s.mode == "cloud" ? row("Cloud links", cloud) : QString()) + row("Validation service", validation);
}

// The shared store's band, beside the health band: offline, the gates are
// still served, but decided here (amber) or refused (red).
QString venueBand(const MonitorSnapshot& s) {
    // No band at all when the snapshot has no venue figures.
    if (!s.venue)
        return {};
    const VenueFigures::Figures& v = *s.venue;
    const QString state = v.storeUp ? QStringLiteral("online") : QStringLiteral("offline");
    // The offline policy counts only while the store is down: storeUp false with refusesOffline
    // true gives "bad", with it false "warn", and storeUp true gives "ok" either way.
    const QString look = v.storeUp ? QStringLiteral("ok") : v.refusesOffline ? QStringLiteral("bad") : QStringLiteral("warn");
    return "<p class=\"health " + look + "\" role=\"status\" id=\"venue\" data-state=\"" + state + "\">" +
           esc(statuswords::venueStore(v)) + "<span class=\"detail\"> · " + esc(statuswords::venueBacklog(v)) +
           "</span></p>";
}

}  // namespace

// Health and version are shown as handed in; nothing is worked out here but the layout. The mode
// is printed twice, in the header and among the site figures, and links tests it again for the
// cloud row.
QByteArray statusPage(const MonitorSnapshot& s, const Health& health) {
    QString gates;
    for (std::size_t i = 0; i < s.gates.size(); ++i)
        gates += gateItem(i, s.gates[i]);
    // GateNo and GateName tell the pages of a venue's gateways apart.
    const QString name = esc(statuswords::text(s.gateNo) + " " + statuswords::text(s.gateName));
    // The reload interval in the meta tag and the one told in the footer come from the same
    // constant, so the text stays true when it changes.
    const QString page =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta http-equiv=\"refresh\" content=\"" + num(kStatusPageRefreshSeconds) + "\">"
        "<title>" + name + " · QelmTcpGate status</title><style>" + QString::fromLatin1(kStyle) +
        "</style></head><body><header><h1>" + name + "</h1><p class=\"program\">QelmTcpGate " +
        esc(QString::fromLatin1(s.version)) + ", " + esc(QString::fromLatin1(s.mode)) + " mode</p>"
        "<p class=\"health " + (health.ok ? "ok" : "bad") + "\" role=\"status\" id=\"health\">Health: " +
        esc(QString::fromLatin1(health.reason)) + "</p>" + venueBand(s) + "</header><main>"
        "<section aria-labelledby=\"gates-title\"><h2 id=\"gates-title\">Gates</h2><ul class=\"gates\">" + gates +
        "</ul></section><section aria-labelledby=\"site-title\"><h2 id=\"site-title\">Site</h2><dl class=\"site\">" +
        row("Mode", esc(QString::fromLatin1(s.mode))) + row("People inside", num(s.inside)) +
        row("Valid codes", num(s.validList)) + row("Valid cards", num(s.cardList)) +
        row("Used today", num(s.usedList)) + links(s) + "</dl></section></main><footer>As of " +
        esc(statuswords::time(s.takenAt)) + "; this page reloads every " + num(kStatusPageRefreshSeconds) +
        " s.</footer></body></html>";
    // The encoding has to match the charset the page declares, or the dots and the decoded gate
    // names would be garbled.
    return page.toUtf8();
}
