// The language-model road without a model. SectionSelector over generated
// invoices of 1 and 200 pages (target: 200 pages at most 250 times one
// page, the work being linear apart from ranking the windows). A page holds
// about 4,000 characters, over the 3,000 budget, so that one page takes the
// same road through windows as 200 do; "fits" is a page that is sent whole.
// And the local
// model client's own cost per request against the in-process fake server:
// the request body with its schema, the HTTP exchange on loopback and the
// reading of the answer, probe included (target: under 2 ms).
#include "AIEngine/ChatProtocol.h"
#include "AIEngine/LocalModelExtractor.h"
#include "AIEngine/SectionSelector.h"
#include "AIEngine/FakeModelServer.h"  // tests/AIEngine
#include "VelbroCore/Text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace velbro {
namespace {

std::vector<TextSection> invoice(int pages, int rows = 70) {
  std::vector<TextSection> sections;
  for (int p = 1; p <= pages; ++p) {
    std::string text = "Northwind Traders Ltd   Invoice INV-2024-0042   page " + std::to_string(p) + "\n";
    for (int i = 0; i < rows; ++i) {
      text += "Item " + std::to_string(p * 100 + i) + "  Consulting hours, phase " + std::to_string(i % 7) +
              "      " + std::to_string(1 + i % 5) + "     80,00 €\n";
    }
    if (p == pages) text += "Subtotal 9.600,00 €\nVAT 20% 1.920,00 €\nTotal due 11.520,00 €\nIBAN DE89 3704 0044\n";
    TextSection section;
    section.id = "page:" + std::to_string(p);
    section.page = p;
    section.text = toUtf16(text);
    sections.push_back(std::move(section));
  }
  return sections;
}

void BM_SectionSelector(benchmark::State& state) {
  const auto sections = invoice(static_cast<int>(state.range(0)));
  const SectionSelector selector{.characterBudget = 3000, .maxChunks = 3, .windowLines = 8};
  for (auto _ : state) benchmark::DoNotOptimize(selector.select(sections));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SectionSelector)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_SectionSelectorPageFits(benchmark::State& state) {
  const auto sections = invoice(1, 40);
  const SectionSelector selector{.characterBudget = 3000, .maxChunks = 3, .windowLines = 8};
  for (auto _ : state) benchmark::DoNotOptimize(selector.select(sections));
}
BENCHMARK(BM_SectionSelectorPageFits)->Unit(benchmark::kMicrosecond);

void BM_ChatProtocolRoundTrip(benchmark::State& state) {
  const std::string prompt = ChatProtocol::prompt(std::string(3000, 'x'), 0, 1);
  const HttpResponse answer{200, testing::FakeModelServer::chatAnswer(
                                     R"({"vendorName":"Northwind Traders Ltd","documentNumber":"INV-2024-0042",)"
                                     R"("totalAmount":"11.520,00 €","currency":"EUR"})")};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ChatProtocol::requestBody("test-model", prompt));
    benchmark::DoNotOptimize(ChatProtocol::readAnswer(answer));
  }
}
BENCHMARK(BM_ChatProtocolRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ExtractOneChunkAgainstFakeServer(benchmark::State& state) {
  testing::FakeModelServer server;
  LocalModelConfig config;
  config.url = server.url();
  config.model = "test-model";
  LocalModelExtractor extractor(config);
  const auto sections = invoice(1);
  const std::vector<FieldKey> fields(kAllFieldKeys.begin(), kAllFieldKeys.end());
  const std::string reply =
      testing::FakeModelServer::chatAnswer(R"({"documentNumber":"INV-2024-0042","totalAmount":"11.520,00 €"})");
  for (auto _ : state) {
    state.PauseTiming();
    server.enqueue({200, reply});
    state.ResumeTiming();
    benchmark::DoNotOptimize(extractor.extract(fields, sections));
  }
}
BENCHMARK(BM_ExtractOneChunkAgainstFakeServer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velbro
