#pragma once

#include <QByteArray>

// The settings that a scan decision reads, as they stand at the scan.
struct ScanRules {
    QByteArray MulitCode;  // prefix of multi-entry codes (empty: none)
    QByteArray StaffCode;  // prefix of staff codes, never used up (empty: none)
    QByteArray AdminCode;  // the administrator's whole code (empty: none)
    bool UseAPI = false;   // ask the validation service about refused codes
    QByteArray GateNo;     // this gateway's number, sent to the service
};

// Where the scan decision reads them: the settings and switches that the
// operator may change while the gateway runs.
class ScanRulesSource {
public:
    virtual ~ScanRulesSource() = default;
    virtual ScanRules scanRules() const = 0;
};
