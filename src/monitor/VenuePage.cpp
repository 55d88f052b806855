/*
 * Renders a board and this gateway's health as one self-contained HTML page. The helpers each
 * return a finished piece of markup, and venuePage sets them into sections in a fixed order. Text
 * from the board is escaped where it enters a piece, so the pieces are joined as they are and must
 * not be escaped again. No state is kept: the same board and health give the same page.
 */
#include "monitor/VenuePage.h"

#include "monitor/StatusPage.h"
#include "monitor/StatusWords.h"

#include <QString>

#include <algorithm>

namespace {

// Replaces <, >, & and the double quote, so the result fits element text and attributes in double
// quotes, not those in single quotes.
QString esc(const QString& text) { return text.toHtmlEscaped(); }
// Decodes and escapes in one step. Passing the result through esc again would show "&amp;" where
// the text had "&".
QString utf8(const QByteArray& text) { return esc(QString::fromUtf8(text)); }
QString num(qint64 n) { return QString::number(n); }

// Goes into the style element through fromLatin1 and unescaped, so keep it to plain ASCII.
constexpr char kStyle[] = R"(
body{font-family:system-ui,sans-serif;margin:0;padding:1rem;background:#f4f5f7;color:#1d1f23;line-height:1.4}
header,main,footer{max-width:72rem;margin:0 auto}
h1{font-size:1.4rem;margin:0 0 .5rem}h2{font-size:1.15rem;margin:1.2rem 0 .5rem}
.health{padding:.5rem .75rem;border-radius:.4rem;font-weight:600;border-left:.5rem solid}
.health.ok{background:#e3f4e6;border-color:#1e7b34}.health.bad{background:#fbe4e4;border-color:#b3261e}
.count{display:flex;flex-wrap:wrap;gap:.75rem}
.figure{background:#fff;border-radius:.5rem;padding:.6rem .9rem;min-width:8rem}
.figure b{display:block;font-size:1.8rem}
table{border-collapse:collapse;width:100%;background:#fff;border-radius:.5rem;overflow:hidden}
th,td{text-align:left;padding:.4rem .5rem;border-bottom:1px solid #e3e5e8;overflow-wrap:break-word}
th{background:#eceef1;font-weight:600}
.on{color:#14571f;font-weight:600}.off{color:#8c1d18;font-weight:600}
.chart{background:#fff;border-radius:.5rem;padding:.5rem}
svg{display:block;width:100%;height:8rem}
footer{color:#555b66;font-size:.85rem;margin-top:1rem}
@media (max-width:30rem){body{padding:.5rem}th,td{padding:.3rem .25rem;font-size:.8rem}}
)";

QString gatewayRows(const VenueBoard& board) {
    QString rows;
    for (const VenueBoard::Gateway& g : board.gateways) {
        // The state is given as a word and a filled or hollow dot as well as by colour, so it can
        // be read without telling the colours apart.
        const QString state = g.online ? QStringLiteral("online") : QStringLiteral("offline");
        rows += "<tr data-state=\"" + state + "\"><td>" + utf8(g.identity) + "</td><td>" + utf8(g.gateNo) +
                "</td><td class=\"" + (g.online ? "on" : "off") + "\">" + (g.online ? "● " : "○ ") + state +
                "</td><td>" + esc(statuswords::time(g.lastSeen)) + "</td><td>" + num(g.gatesOnline) + "</td></tr>";
    }
    return rows;
}

// Takes its arguments as ready markup and escapes nothing; the callers pass fixed words and
// numbers.
QString figure(const QString& id, const QString& term, const QString& value) {
    return "<div class=\"figure\" id=\"" + id + "\">" + term + "<b>" + value + "</b></div>";
}

QString counts(const VenueBoard& board) {
    const VenueBoard::Places& p = board.places;
    QString out = figure("inside", "Inside", num(board.inside));
    // Capacity 0 means no limit, so taken and free places have nothing to be measured against and
    // are left out; the people inside are still shown.
    if (p.capacity == 0)
        return "<div class=\"count\">" + out + figure("capacity", "Capacity", QStringLiteral("no limit set")) +
               "</div>";
    out += figure("capacity", "Capacity", num(p.capacity)) + figure("taken", "Places taken", num(p.taken)) +
           figure("free", "Free places", num(p.free));
    return "<div class=\"count\">" + out +
           "</div><p>Places taken are the visitors inside, tickets and cards; the free places include those that the "
           "gateways hold for their gates.</p>";
}

// Bars of the last 60 minutes, the latest on the right, scaled to the busiest.
QString chart(const VenueBoard& board) {
    const std::vector<qint64>& perMinute = board.entriesPerMinute;
    // Starts at 1, not 0, because the bar heights are divided by it: an hour without entries then
    // gives bars of height 0. The sentence under the chart turns this 1 back into 0 when there
    // were no entries at all.
    qint64 most = 1;
    qint64 all = 0;
    for (const qint64 n : perMinute) {
        most = std::max(most, n);
        all += n;
    }
    constexpr int kWidth = 600;
    constexpr int kHeight = 100;
    // Whole units per bar: 60 minutes give 600 / 60 = 10. An empty list must not reach the
    // division. A count that does not divide 600 leaves a strip free on the right, 7 values giving
    // 85 each and 5 units over.
    const int bar = perMinute.empty() ? kWidth : kWidth / static_cast<int>(perMinute.size());
    QString bars;
    for (size_t i = 0; i < perMinute.size(); ++i) {
        // Multiplied before dividing, as whole numbers would otherwise lose the fraction: 7
        // entries against a busiest minute of 20 give 700 / 20 = 35, while 7 / 20 first would give
        // 0.
        const qint64 h = perMinute[i] * kHeight / most;
        // SVG counts y downwards, so a bar of height 35 starts at y 65 to stand on the base line.
        // One unit less in width leaves a gap between neighbours. With 60 values the tooltips run
        // from "60 min ago" for the first to "1 min ago" for the last.
        bars += "<rect x=\"" + num(static_cast<qint64>(i) * bar) + "\" y=\"" + num(kHeight - h) + "\" width=\"" +
                num(bar - 1) + "\" height=\"" + num(h) + "\" fill=\"#2a5db0\"><title>" +
                num(static_cast<qint64>(perMinute.size() - i)) + " min ago: " + num(perMinute[i]) +
                "</title></rect>";
    }
    // Without a kept aspect ratio the 600 by 100 drawing stretches to the width and height the
    // style gives it. The title names the drawing for screen readers through its id.
    return "<div class=\"chart\"><svg viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
           "\" preserveAspectRatio=\"none\" role=\"img\" aria-labelledby=\"chart-words\"><title id=\"chart-words\">" +
           num(all) + " entries in the last hour, at most " + num(most) + " a minute</title>" +
           "<line x1=\"0\" y1=\"" + num(kHeight) + "\" x2=\"" + num(kWidth) + "\" y2=\"" + num(kHeight) +
           "\" stroke=\"#8a8f98\"/>" + bars + "</svg><p id=\"entries-hour\">" + num(all) +
           " entries in the last hour; the busiest minute " + num(most == 1 && all == 0 ? 0 : most) +
           ". An hour ago on the left, now on the right.</p></div>";
}

QString refusalRows(const VenueBoard& board) {
    // The colspan has to match the number of headings venuePage gives this table, here two.
    if (board.refusals.empty())
        return QStringLiteral("<tr><td colspan=\"2\">none</td></tr>");
    QString rows;
    for (const VenueBoard::Refusals& r : board.refusals)
        rows += "<tr><td>" + utf8(r.why) + "</td><td>" + num(r.scans) + "</td></tr>";
    return rows;
}

// Returns markup that is already escaped, for one table cell.
QString side(const std::optional<VenueBoard::Admission>& a) {
    if (!a)
        return QStringLiteral("no longer in the store");
    return utf8(a->gateway) + " gate " + utf8(a->gate) + ", " + esc(statuswords::time(a->at)) + ", " +
           (a->offline ? "offline" : "online");
}

QString conflictRows(const VenueBoard& board) {
    // Three columns here, so the colspan is 3.
    if (board.conflicts.empty())
        return QStringLiteral("<tr><td colspan=\"3\">none</td></tr>");
    QString rows;
    for (const VenueBoard::Conflict& c : board.conflicts)
        rows += "<tr><td>" + esc(statuswords::codeShown(c.code.right(4))) + "</td><td>" + side(c.first) +
                "</td><td>" + side(c.second) + "</td></tr>";
    return rows;
}

// The id sits on the heading and is what the section refers to for its label, so it must be unique
// on the page. The body is inserted as markup.
QString section(const QString& id, const QString& title, const QString& body) {
    return "<section aria-labelledby=\"" + id + "\"><h2 id=\"" + id + "\">" + title + "</h2>" + body + "</section>";
}

}  // namespace

QByteArray venuePage(const VenueBoard& board, const Health& health) {
    // Neighbouring literals merge into one, but each + needs a QString on one side, so keep a num,
    // esc or section call between literals joined by +. The health line is about this gateway
    // alone; the sections describe the whole venue. The reload interval in the head and in the
    // footer comes from one constant, so the two agree.
    const QString page =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta http-equiv=\"refresh\" content=\"" + num(kStatusPageRefreshSeconds) + "\">"
        "<title>QelmTcpGate venue</title><style>" + QString::fromLatin1(kStyle) + "</style></head><body>"
        "<header><h1>The venue</h1><p class=\"health " + (health.ok ? "ok" : "bad") +
        "\" role=\"status\" id=\"health\">This gateway: " + esc(QString::fromLatin1(health.reason)) +
        "</p></header><main>" +
        section("count-title", "People inside", counts(board)) +
        section("gateways-title", "Gateways",
                "<table id=\"gateways\"><thead><tr><th>Gateway</th><th>GateNo</th><th>State</th><th>Last seen</th>"
                "<th>Gates online</th></tr></thead><tbody>" + gatewayRows(board) + "</tbody></table>") +
        section("entries-title", "Entries per minute", chart(board)) +
        section("refusals-title", "Refusals today",
                "<table id=\"refusals\"><thead><tr><th>Rule or message</th><th>Scans</th></tr></thead><tbody>" +
                    refusalRows(board) + "</tbody></table>") +
        section("conflicts-title", "Conflicts today",
                "<table id=\"conflicts\"><thead><tr><th>Code</th><th>First admission</th><th>Second admission</th>"
                "</tr></thead><tbody>" + conflictRows(board) + "</tbody></table>") +
        "</main><footer>Read from the venue store at " + esc(statuswords::time(board.readAt)) +
        "; this page reloads every " + num(kStatusPageRefreshSeconds) + " s.</footer></body></html>";
    // The encoding must match the charset declared in the head, or the dots and names outside
    // ASCII would be garbled.
    return page.toUtf8();
}
