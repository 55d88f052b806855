// Cost of the code lists at stadium size: loading a 1,000,000-line list file,
// finding codes in it, and the admission path (find, remove, add), plus the
// resident memory that the loaded list takes.

#include "core/admission/CodeList.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCodes = 1'000'000;

// The i-th ticket code: 14 characters, like a QR scan carries them.
QByteArray code(int i) {
    return "T" + QByteArray::number(static_cast<qlonglong>(i) * 7919 % 10'000'000'000'000LL).rightJustified(13, '0');
}

// A list file of kCodes ticket codes, written once per run.
const QString& listFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("gate_qrcode.txt");
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        QByteArray chunk;
        for (int i = 0; i < kCodes; ++i) {
            chunk += code(i) + "\r\n";
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
        return p;
    }();
    return path;
}

CodeList& loadedList() {
    static CodeList list("Valid QRCode List");
    static const bool loaded = [] { return list.load(listFile()).ok; }();
    (void)loaded;
    return list;
}

// Probes in random order and in lower case, so that folding is paid for.
std::vector<QByteArray> probes(bool hit) {
    std::mt19937 rng(42);
    std::vector<QByteArray> out;
    for (int i = 0; i < 4096; ++i) {
        const int n = static_cast<int>(rng() % kCodes);
        out.push_back(hit ? code(n).toLower() : "U" + code(n).mid(1));
    }
    return out;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs first: resident memory of one loaded 1,000,000-code list.
void BM_ResidentMemoryOfLoadedList(benchmark::State& state) {
    listFile();
    for (auto _ : state) {
        const long before = residentKb();
        CodeList list("Valid QRCode List");
        if (!list.load(listFile()))
            state.SkipWithError("cannot load the list file");
        const long after = residentKb();
        state.counters["entries"] = static_cast<double>(list.size());
        state.counters["rss_MB"] = static_cast<double>(after - before) / 1024.0;
    }
}
BENCHMARK(BM_ResidentMemoryOfLoadedList)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    CodeList list("Valid QRCode List");
    for (auto _ : state) {
        if (!list.load(listFile()))
            state.SkipWithError("cannot load the list file");
    }
    state.SetItemsProcessed(state.iterations() * kCodes);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What a reload costs the event loop: a list of a million codes, read and
// indexed elsewhere, taken over in place of another million (freed here).
void BM_TakeOverPrepared(benchmark::State& state) {
    CodeList list("Valid QRCode List");
    QString reason;
    if (!list.load(listFile()))
        state.SkipWithError("cannot load the list file");
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = CodeList::prepareFile(listFile(), reason);
        state.ResumeTiming();
        list.adopt(std::move(*prepared));
    }
}
BENCHMARK(BM_TakeOverPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// hit:1 looks up listed codes, hit:0 codes that no entry matches.
void BM_Find(benchmark::State& state) {
    CodeList& list = loadedList();
    const bool hit = state.range(0) != 0;
    const std::vector<QByteArray> codes = probes(hit);
    std::size_t i = 0;
    for (auto _ : state) {
        const qsizetype at = list.find(codes[i++ & 4095]);
        if ((at >= 0) != hit)
            state.SkipWithError("a lookup gave the wrong answer");
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_Find)->ArgName("hit")->Arg(1)->Arg(0)->Repetitions(5)->ReportAggregatesOnly(true);

// An admitted entry leaves the list (find + remove) and a multi-entry code
// comes back at the end (add), which keeps the list at its size. Codes are
// taken in scattered order so that removals hit every part of the list; the
// time includes making each probe's text.
void BM_AdmitAndReturn(benchmark::State& state) {
    CodeList& list = loadedList();
    static std::int64_t i = 0;  // runs and repetitions go on with codes still in place
    for (auto _ : state) {
        const QByteArray c = code(static_cast<int>(i++ * 104729 % kCodes));
        const qsizetype at = list.find(c);
        if (at < 0) {
            state.SkipWithError("a listed code was not found");
            break;
        }
        list.remove(at);
        list.add(c);
    }
}
BENCHMARK(BM_AdmitAndReturn)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
