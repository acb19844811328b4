// Costs of one own-key question on this machine: sealing the provider key
// (fresh ephemeral key and nonce included) and reading the relay's replies.
#include "ask/AskByok.h"
#include "ask/AskClient.h"

#include <benchmark/benchmark.h>

namespace {

const AskByok::ServerKey& relayKey()
{
    // A function-local static decodes the base64 on the first call only, so later rounds of
    // BM_SealFresh do not pay for it.
    static const AskByok::ServerKey key{
        QStringLiteral("relay-2026-01"),
        QByteArray::fromBase64("BFFcPW6545a5BNP+yn9U/c0MwemXvzddylFa0KbDtANfRTa+OlDzGPv5pUdZAqIhUCvvDVfgjFOyzApW8X2fk1Q=")};
    return key;
}

// Key pair and nonce are made inside the loop because each round stands for a whole question;
// moving them out would time the sealing alone.
void BM_SealFresh(benchmark::State& state)
{
    const QString apiKey = QStringLiteral("sk-live-0123456789abcdefghijklmnopqrstuv");
    for (auto _ : state) {
        auto eph = AskByok::EphemeralKey::generate();
        auto nonce = AskByok::randomNonce();
        auto sealed = AskByok::seal(apiKey, relayKey(), *eph, *nonce);
        benchmark::DoNotOptimize(sealed);
    }
}
BENCHMARK(BM_SealFresh)->Unit(benchmark::kMicrosecond);

// The body is built before the loop, so only the parsing is timed. DoNotOptimize keeps the
// compiler from dropping the unused result.
void BM_ParseServerKey(benchmark::State& state)
{
    const QByteArray body = R"({"kid":"k1","alg":"ECDH-P256+HKDF-SHA256+A256GCM","publicKey":)"
                            R"("BFFcPW6545a5BNP+yn9U/c0MwemXvzddylFa0KbDtANfRTa+OlDzGPv5pUdZAqIhUCvvDVfgjFOyzApW8X2fk1Q="})";
    for (auto _ : state)
        benchmark::DoNotOptimize(AskClient::parseServerKey(200, body));
}
BENCHMARK(BM_ParseServerKey)->Unit(benchmark::kMicrosecond);

void BM_ParseByokAnswer(benchmark::State& state)
{
    const QByteArray body = R"({"text":"A cat naps about sixteen hours a day.","byok":true,"heard":"how long"})";
    for (auto _ : state)
        benchmark::DoNotOptimize(AskClient::parseByokAnswer(200, body));
}
BENCHMARK(BM_ParseByokAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies the main() that runs the benchmarks registered above.
BENCHMARK_MAIN();
