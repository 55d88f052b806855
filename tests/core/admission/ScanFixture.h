#pragma once

#include "console/StateFaces.h"
#include "core/admission/AdmissionLists.h"
#include "core/admission/DailyLog.h"
#include "core/admission/RemoteValidator.h"
#include "core/admission/ScanAdmission.h"
#include "core/frames/DeviceFrame.h"
#include "core/state/GatewayState.h"
#include "support/FakeContext.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

// Stands in for the validation service: records each question and gives the
// scripted answer.
class RecordingValidator final : public RemoteValidator {
public:
    struct Call {
        QByteArray machNo;
        QByteArray machSn;
        QByteArray code;
        std::int32_t xid;
    };
    std::vector<Call> calls;
    bool accept = false;
    std::int32_t status = 500;
    QByteArray message = "API ERROR";

    void CheckCodeRemote(const QByteArray& machNo, const QByteArray& machSn, const QByteArray& code, std::int32_t xid,
                         QObject*, Answered answered) override {
        calls.push_back({machNo, machSn, code, xid});
        answered({accept, status, message});
    }
};

// Scans run through the real lists and files in a temporary directory.
class ScanTest : public ::testing::Test {
protected:
    static constexpr int kEntry = 0;
    static constexpr int kExit = 1;

    FakeContext fake;
    GatewayState state{fake.context};
    AdmissionLists lists{listsFaces(state)};
    RecordingValidator validator;
    ScanAdmission admission{state, lists, validator};

    void SetUp() override { state.LogFileName = dailylog::FixLogFileName(state.context.baseDir, state.now()); }

    struct Outcome {
        QByteArray received;
        QByteArray reply;
        std::uint8_t s;
        std::uint8_t r() const { return static_cast<std::uint8_t>(reply.size() > 28 ? reply[28] : -1); }
        QByteArray display() const { return reply.mid(44, 16); }
    };

    // A scan frame whose every byte differs from its neighbours, so that kept
    // and cleared bytes of the reply show.
    static QByteArray frameOf(std::uint8_t sub) {
        QByteArray f(frame::kSize, '\0');
        for (int i = 0; i < frame::kSize; ++i)
            f[i] = static_cast<char>(0x80 + i);
        f[0] = f[1] = static_cast<char>(frame::kMagicByte);
        f[frame::kFrameType] = static_cast<char>(frame::kTypeScan);
        f[frame::kFrameTypeSub] = static_cast<char>(sub);
        return f;
    }
    // A 0x1E scan of a 14-byte QR text.
    static QByteArray qrFrame(const QByteArray& text14) {
        EXPECT_EQ(text14.size(), 14);
        QByteArray f = frameOf(frame::kSubQrScan);
        f.replace(32, 14, text14);
        return f;
    }
    // A 0x0E scan of 7 raw bytes, given as hex.
    static QByteArray rawFrame(const char* hex7) {
        QByteArray f = frameOf(frame::kSubRawScan);
        f.replace(29, 7, QByteArray::fromHex(hex7));
        return f;
    }

    // The decision of `handler` when it comes at once (an empty reply otherwise).
    Outcome decide(ScanHandler& handler, const QByteArray& received, int isExit,
                          const QByteArray& addressedSn = "0A0B0C0D") {
        Outcome outcome{received, {}, 0};
        handler.HandleScan(received, frame::replySkeleton(received), 0, isExit, addressedSn,
                           frame::byteAt(received, frame::kFrameTypeSub), state.mmDebugTo, nullptr,
                           [&outcome](const QByteArray& reply, std::uint8_t s) {
                               outcome.reply = reply;
                               outcome.s = s;
                           });
        return outcome;
    }
    Outcome scan(const QByteArray& received, int isExit, const QByteArray& addressedSn = "0A0B0C0D") {
        return decide(admission, received, isExit, addressedSn);
    }
    Outcome scanQr(const QByteArray& text14, int isExit) { return scan(qrFrame(text14), isExit); }

    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString allowedFile() const { return fake.path("gate_qrcode.txt"); }
    // "gate_qrcode.txt" once the pending save is written.
    QByteArray savedAllowedFile() {
        lists.finishSaves();
        return readFile(allowedFile());
    }

    // The code lines of the daily log (after its two header lines).
    QByteArrayList loggedCodes() const {
        QByteArrayList lines = readFile(state.LogFileName).split('\n');
        if (lines.size() < 3)
            return {};
        lines = lines.mid(2, lines.size() - 3);
        for (QByteArray& l : lines)
            l.chop(1);
        return lines;
    }
    static qsizetype count(const CodeList& list, const QByteArray& code) {
        qsizetype n = 0;
        for (const QByteArray& e : list.entries())
            n += e.compare(code, Qt::CaseInsensitive) == 0 ? 1 : 0;
        return n;
    }
};
