#include "console/Settings.h"

#include "core/state/ProtectedFile.h"
#include "core/text/IntegerText.h"
#include "venue/ConninfoSecrets.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

// Some packagings move SimpleIni's template bodies behind SI_IMPLEMENTATION and
// ship prebuilt instances; compiling them here keeps the library header-only.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr char kRemoteSocket[] = "RemoteSocket";
constexpr char kGate[] = "Gate";
constexpr char kCtrlAPI[] = "CtrlAPI";
constexpr char kUpdate[] = "Update";
constexpr char kVenue[] = "Venue";
constexpr char kMonitor[] = "Monitor";

// The values of the file's keys, between the file and the state; initialised
// to the defaults of a missing key.
struct SettingsValues {
    std::int32_t LocalPort = 23460;
    std::int32_t RemotePort = 23460;
    QByteArray RemoteHost = "127.0.0.1";
    std::int32_t ShowHex = 1;
    std::int32_t ShowStr = 1;
    std::int32_t MiniMode = 0;
    std::int32_t PosX = 0;
    std::int32_t PosY = 0;
    std::int32_t Keep = 0;
    std::int32_t UseCloud = 0;
    QByteArray ListenAddress;
    QByteArray AllowedGates;
    QByteArray GateNo = "Game0001";
    QByteArray GateName = "TestGame";
    std::array<QByteArray, kGateCount> Gate;
    std::array<std::int32_t, kGateCount> GateExit{};
    std::int32_t UseAPI = 0;
    QByteArray PathAPI = "http://127.0.0.1:8080/checkvalid";
    QByteArray MulitCode;
    QByteArray StaffCode = "9";
    QByteArray AdminCode;
    QByteArray Server;
    std::int32_t AutoCheck = 0;
    QByteArray Database;
    QByteArray Gateway;
    QByteArray OfflinePolicy = "local";
    std::int32_t StoreTimeoutMs = VenueSettings::kDefaultTimeoutMs;
    QByteArray Listen;
};

QByteArray gateKey(int index, const char* suffix) {
    return QByteArray("Gate") + char('A' + index) + suffix;
}

// Calls visit(section, key, value) for every key, in the order that a new file
// lists them.
template <class Values, class Visit>
void forEachKey(Values& v, Visit&& visit) {
    visit(kRemoteSocket, "LocalPort", v.LocalPort);
    visit(kRemoteSocket, "RemotePort", v.RemotePort);
    visit(kRemoteSocket, "RemoteHost", v.RemoteHost);
    visit(kRemoteSocket, "ShowHex", v.ShowHex);
    visit(kRemoteSocket, "ShowStr", v.ShowStr);
    visit(kRemoteSocket, "MiniMode", v.MiniMode);
    visit(kRemoteSocket, "PosX", v.PosX);
    visit(kRemoteSocket, "PosY", v.PosY);
    visit(kRemoteSocket, "Keep", v.Keep);
    visit(kRemoteSocket, "UseCloud", v.UseCloud);
    visit(kRemoteSocket, "ListenAddress", v.ListenAddress);
    visit(kRemoteSocket, "AllowedGates", v.AllowedGates);
    visit(kGate, "GateNo", v.GateNo);
    visit(kGate, "GateName", v.GateName);
    for (int i = 0; i < kGateCount; ++i)
        visit(kGate, gateKey(i, ""), v.Gate[i]);
    for (int i = 0; i < kGateCount; ++i)
        visit(kGate, gateKey(i, "Exit"), v.GateExit[i]);
    visit(kCtrlAPI, "UseAPI", v.UseAPI);
    visit(kCtrlAPI, "PathAPI", v.PathAPI);
    visit(kCtrlAPI, "MulitCode", v.MulitCode);
    visit(kCtrlAPI, "StaffCode", v.StaffCode);
    visit(kCtrlAPI, "AdminCode", v.AdminCode);
    visit(kUpdate, "Server", v.Server);
    visit(kUpdate, "AutoCheck", v.AutoCheck);
    visit(kVenue, "Database", v.Database);
    visit(kVenue, "Gateway", v.Gateway);
    visit(kVenue, "OfflinePolicy", v.OfflinePolicy);
    visit(kVenue, "StoreTimeoutMs", v.StoreTimeoutMs);
    visit(kMonitor, "Listen", v.Listen);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The INI syntax trims blanks around a value; a value in double quotes keeps
// them, and one pair of enclosing quotes is taken off when reading.
QByteArray unquoted(const char* raw) {
    const QByteArray value(raw);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.sliced(1, value.size() - 2);
    return value;
}

QByteArray storedForm(std::int32_t value) { return QByteArray::number(value); }

// The text as it reads back unchanged: quoted when blanks at an edge would be
// trimmed or enclosing quotes taken off. A line break would end the line and let
// the rest pose as keys and sections of its own, so the value ends before it.
QByteArray storedForm(const QByteArray& value) {
    qsizetype end = 0;
    while (end < value.size() && value[end] != '\r' && value[end] != '\n' && value[end] != '\0')
        ++end;
    const QByteArray line = value.left(end);
    if (line.isEmpty())
        return line;
    const bool blankEdge = isBlank(line.front()) || isBlank(line.back());
    const bool enclosed = line.size() >= 2 && line.front() == '"' && line.back() == '"';
    return blankEdge || enclosed ? '"' + line + '"' : line;
}

void readKey(const CSimpleIniA& ini, const char* section, const QByteArray& key, QByteArray& value) {
    if (const char* raw = ini.GetValue(section, key.constData(), nullptr))
        value = unquoted(raw);
}

void readKey(const CSimpleIniA& ini, const char* section, const QByteArray& key, std::int32_t& value) {
    if (const char* raw = ini.GetValue(section, key.constData(), nullptr)) {
        if (const auto number = toInteger(unquoted(raw)))
            value = *number;
    }
}

// A gate reports its serial as upper-case hex digits; a serial typed in lower
// case must name the same gate, or the gate would take a second slot.
QByteArray gateSerial(const QByteArray& stored) { return stored.toUpper(); }

QString settingsPath(const GatewayState& state) { return QDir(state.context.baseDir).filePath(kSettingsFileName); }

// Lines are written as key=value, without blanks around "=".
void configure(CSimpleIniA& ini) { ini.SetSpaces(false); }

// The file's bytes; empty when there is no file, nullopt when it exists but
// cannot be read.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool isCommentOrBlank(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    return text.isEmpty() || text.front() == ';' || text.front() == '#';
}

// The library keeps a comment with the entry that follows it, so comment lines
// after the file's last entry would be lost on saving; they are carried over
// by hand. A file without entries keeps its leading comment through the library.
QByteArray trailingComments(const QByteArray& data) {
    // The INI reader ends a line at a lone CR too: what follows one is not part of a comment.
    const QList<QByteArray> lines = QByteArray(data).replace('\r', '\n').split('\n');
    qsizetype first = lines.size();
    while (first > 0 && isCommentOrBlank(lines[first - 1]))
        --first;
    if (first == 0)
        return {};
    QByteArray tail;
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (const QByteArray text = lines[i].trimmed(); !text.isEmpty())
            tail += text + '\n';
    }
    return tail;
}

// The library ends lines with a bare LF here; the system's text files use CR LF.
QByteArray withCrLf(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The reader passes over a UTF-8 byte order mark before the first line.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// The INI reader skips a section line that lacks its closing bracket, but then
// files the next key under a section name that runs on into that key's line;
// each save writes that name back with one more line break. Such a line is
// made the comment that it in effect is, so its text is kept as it stands.
QByteArray withOpenSectionsAsComments(const QByteArray& data) {
    const qsizetype mark = data.startsWith(kUtf8Mark) ? qsizetype(sizeof kUtf8Mark - 1) : 0;
    QByteArray out = data.first(mark);
    out.reserve(data.size() + 1);
    qsizetype at = mark;
    while (at < data.size()) {
        qsizetype end = at;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n')
            ++end;
        const QByteArrayView line = QByteArrayView(data).sliced(at, end - at);
        const qsizetype first = std::find_if_not(line.begin(), line.end(), isBlank) - line.begin();
        if (first < line.size() && line[first] == '[' && !line.contains(']'))
            out += ';';
        out += line;
        if (end < data.size())
            out += data[end];
        at = end + 1;
    }
    return out;
}

// Applies what was read, in the order the console shows it.
void apply(const SettingsValues& v, GatewayState& state) {
    state.PosX = v.PosX;
    state.PosY = v.PosY;
    state.MulitCode = v.MulitCode;
    state.edtMulitCode.set(v.MulitCode);
    state.StaffCode = v.StaffCode;
    state.AdminCode = v.AdminCode;
    state.chkUseAPI.set(v.UseAPI == 1);
    state.PathAPI.set(v.PathAPI);
    state.GateNo.set(v.GateNo);
    state.GateName.set(v.GateName);
    for (int i = 0; i < kGateCount; ++i) {
        state.gates.assign(i, v.Gate[i]);
        state.gates.setExit(i, v.GateExit[i] == 1);
    }
    state.edtLocalPort.set(QByteArray::number(v.LocalPort));
    state.edtRemotePort.set(QByteArray::number(v.RemotePort));
    state.edtServer.set(v.RemoteHost);
    state.chkHex.set(v.ShowHex == 1);
    state.chkStr.set(v.ShowStr == 1);
    state.chkMini.set(v.MiniMode == 1);
    state.chkKeep.set(v.Keep == 1);
    state.chkUseCloud.set(v.UseCloud == 1);
    state.ListenAddress = v.ListenAddress;
    state.AllowedGates = v.AllowedGates;
    state.update.Server = v.Server;
    state.update.AutoCheck = v.AutoCheck;
    state.venue.Database = v.Database;
    state.venue.Gateway = v.Gateway.trimmed();
    // Anything but "closed" keeps the gates deciding: a typo must not shut a venue.
    state.venue.OfflinePolicy = v.OfflinePolicy.trimmed().toLower() == "closed" ? VenueSettings::Offline::Closed
                                                                                 : VenueSettings::Offline::Local;
    state.venue.StoreTimeoutMs = v.StoreTimeoutMs > 0 ? std::min(v.StoreTimeoutMs, 60000)
                                                      : VenueSettings::kDefaultTimeoutMs;
    state.MonitorListen = v.Listen;
}

SettingsValues currentValues(const GatewayState& state, std::int32_t localPort, std::int32_t remotePort) {
    SettingsValues v;
    v.LocalPort = localPort;
    v.RemotePort = remotePort;
    v.RemoteHost = state.edtServer.text();
    v.ShowHex = state.chkHex.on() ? 1 : 0;
    v.ShowStr = state.chkStr.on() ? 1 : 0;
    v.MiniMode = state.chkMini.on() ? 1 : 0;
    v.PosX = state.PosX;
    v.PosY = state.PosY;
    v.Keep = state.chkKeep.on() ? 1 : 0;
    v.UseCloud = state.chkUseCloud.on() ? 1 : 0;
    v.ListenAddress = state.ListenAddress;
    v.AllowedGates = state.AllowedGates;
    v.GateNo = state.GateNo.text();
    v.GateName = state.GateName.text();
    for (int i = 0; i < kGateCount; ++i) {
        v.Gate[i] = state.gates.at(i).DevSn;
        v.GateExit[i] = state.gates.at(i).IsExit;
    }
    v.UseAPI = state.chkUseAPI.on() ? 1 : 0;
    v.PathAPI = state.PathAPI.text();
    v.MulitCode = state.MulitCode;
    v.StaffCode = state.StaffCode;
    v.AdminCode = state.AdminCode;
    v.Server = state.update.Server;
    v.AutoCheck = state.update.AutoCheck;
    v.Database = state.venue.Database;
    v.Gateway = state.venue.Gateway;
    v.OfflinePolicy = state.venue.OfflinePolicy == VenueSettings::Offline::Closed ? "closed" : "local";
    v.StoreTimeoutMs = state.venue.StoreTimeoutMs;
    v.Listen = state.MonitorListen;
    return v;
}

}  // namespace

void LoadSettings(GatewayState& state) {
    CSimpleIniA ini;
    configure(ini);
    // A file that cannot be read gives the defaults, like a missing one.
    const QByteArray data = withOpenSectionsAsComments(readFile(settingsPath(state)).value_or(QByteArray()));
    ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
    SettingsValues values;
    forEachKey(values, [&ini](const char* section, const QByteArray& key, auto& value) {
        readKey(ini, section, key, value);
    });
    for (QByteArray& serial : values.Gate)
        serial = gateSerial(serial);
    apply(values, state);
}

bool SaveSettings(const GatewayState& state) {
    const auto localPort = toInteger(state.edtLocalPort.text());
    const auto remotePort = toInteger(state.edtRemotePort.text());
    if (!localPort || !remotePort)
        return false;

    const QString path = settingsPath(state);
    if (!mayReplaceFile(path))
        return false;
    // Rewriting a file we could not read would drop whatever else it holds.
    const std::optional<QByteArray> data = readFile(path);
    CSimpleIniA ini;
    configure(ini);
    if (!data)
        return false;
    const QByteArray readable = withOpenSectionsAsComments(*data);
    if (ini.LoadData(readable.constData(), static_cast<size_t>(readable.size())) < 0)
        return false;
    bool stored = true;
    const SettingsValues values = currentValues(state, *localPort, *remotePort);
    forEachKey(values, [&](const char* section, const QByteArray& key, const auto& value) {
        stored = stored && ini.SetValue(section, key.constData(), storedForm(value).constData()) >= 0;
    });
    std::string text;
    if (!stored || ini.Save(text) < 0)
        return false;
    // The writer adds no mark of its own, so a mark in front comes from the
    // name of a key before any section (a mark that stood on a later line).
    // First in the file it would be read back as the file's mark and the name
    // would lose it, or turn into a section line: a line break keeps it a name.
    if (text.starts_with(kUtf8Mark))
        text = '\n' + text;

    // Unbuffered, so that a short write (full disk) shows in the count here:
    // the commit does not notice one that happens while it flushes a buffer.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // A password in the venue's connection string is for the gateway's user alone.
    if (ConninfoSecrets(state.venue.Database).held())
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = withCrLf(QByteArray::fromStdString(text) + trailingComments(*data));
    if (file.write(bytes) != bytes.size())
        return false;  // the temporary file is discarded; the old file stays
    return file.commit();
}

std::optional<QPoint> SavedWindowPosition(const GatewayState& state) {
    if (state.PosX != 0 && state.PosY != 0)
        return QPoint(state.PosX, state.PosY);
    return std::nullopt;
}
