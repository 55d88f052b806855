#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <optional>

// Which scanned codes a gate was told to open for, so that a run can be held
// against what the gateway kept on disk (its daily log) after it was killed.
namespace gatesim {

// "code<TAB>display text" for a scan reply that opens the gate (result 0, good
// CRC); the display text ends at its first 0x00 and is escaped like a probe's.
// Nothing for any other reply.
std::optional<QByteArray> admittedLine(QByteArrayView code, QByteArrayView reply64);

}  // namespace gatesim

// Appends one line per opening reply to a file; each line reaches the file at
// once, so a run that ends abruptly keeps every reply it had seen.
class AdmittedLog {
public:
    bool open(const QString& path);
    void record(QByteArrayView code, QByteArrayView reply64);

private:
    QFile file_;
};
