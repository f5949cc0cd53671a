/*
 * Tests LocalModelExtractor against FakeModelServer instances. Each test queues replies in the
 * order the extractor is expected to ask for them, runs one extraction, then checks the returned
 * AIExtractionOutput and the chat requests the server recorded. The server fills any unplanned
 * request with a 500, so a reply missing from the queue shows up as an error code rather than a
 * hang. Other tests check transport failures, cancellation, the availability probe, proxy
 * avoidance and environment configuration.
 */
#include "AIEngine/ChatProtocol.h"
#include "AIEngine/LocalModelExtractor.h"
#include "AIEngine/ModelServerClient.h"
#include "FakeModelServer.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

namespace velbro {
namespace {

using testing::FakeModelServer;
using Json = nlohmann::json;
using Behaviour = FakeModelServer::Behaviour;
using namespace std::chrono_literals;

// This is the fixed start of every user message. As the expected strings below show, it is
// followed by ":" or " (part N of M):" and then the chunk between <<< and >>>.
const std::string kHeader = "Extract the requested fields from the business document text below.\nDocument text";

// "test-model" matches the default list FakeModelServer returns for GET /v1/models, so
// availability checks pass unless a test changes that list.
LocalModelConfig configFor(const std::string& url) {
  LocalModelConfig config;
  config.url = url;
  config.model = "test-model";
  config.requestTimeout = 10s;
  return config;
}

// Wraps a JSON object of field values as the message content of a successful chat completion.
FakeModelServer::Reply fields(const Json& values) { return {200, FakeModelServer::chatAnswer(values.dump())}; }

// A 400 whose error type marks an exceeded context window. ExceededContextHalvesTheBudgetTwice
// expects the extractor to retry with a smaller budget after it.
FakeModelServer::Reply contextExceeded() {
  return {400, R"({"error":{"code":400,"type":"exceed_context_size_error",)"
               R"("message":"the request exceeds the available context size, try increasing it"}})"};
}

std::vector<TextSection> plain(std::u16string text) {
  TextSection section;
  section.id = "body:text/plain";
  section.text = std::move(text);
  return {section};
}

// The user message of a recorded request.
std::string promptOf(const FakeModelServer::Request& request) {
  // messages[0] is the system message with instructions and schema; [1] holds the document prompt.
  return Json::parse(request.body)["messages"][1]["content"].get<std::string>();
}

// Sets environment variables for one test and restores them.
class ScopedEnvironment {
 public:
  // Saves each variable's old value, or its absence, before overwriting it, so the destructor can
  // restore it or unset it.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LocalModelExtractor, RequestCarriesInstructionsSchemaAndGreedyOptions) {
  FakeModelServer server;
  server.enqueue(fields({{"totalAmount", "100.00 EUR"}, {"vendorName", nullptr}}));
  LocalModelExtractor extractor(configFor(server.url()));
  const AIExtractionOutput output = extractor.extract({FieldKey::totalAmount}, plain(u"Total 100.00 EUR"));

  // 16 is the length of "Total 100.00 EUR". vendorName, which is null and was not requested,
  // leaves no entry. The 0 is the index of the chunk the proposal came from.
  EXPECT_EQ(output, (AIExtractionOutput{{{FieldKey::totalAmount, {{"100.00 EUR", 0}}}}, 1, 1, 16, false, 0, {}}));
  const auto requests = server.chatRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // ordered_json keeps the key order, so the order of the schema properties can be compared below.
  const auto body = nlohmann::ordered_json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "test-model");
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["temperature"], 0);
  EXPECT_EQ(body["top_k"], 1);
  EXPECT_TRUE(body["seed"].is_number_integer());
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(std::string(ChatProtocol::kInstructions)));
  // Pins the instruction length, so any edit to the instructions is caught here.
  EXPECT_EQ(ChatProtocol::kInstructions.size(), 311u);
  EXPECT_EQ(body["messages"][1]["content"], kHeader + ":\n<<<\nTotal 100.00 EUR\n>>>");

  const auto& format = body["response_format"];
  EXPECT_EQ(format["type"], "json_schema");
  EXPECT_EQ(format["json_schema"]["strict"], true);
  const auto& schema = format["json_schema"]["schema"];
  // The schema lists all ten fields in this order and requires each one, with null allowed, even
  // though only totalAmount was requested.
  const std::vector<std::string> names = {"vendorName", "documentNumber", "issueDate", "dueDate", "subtotal",
                                          "taxAmount",  "totalAmount",    "currency",  "iban",    "taxID"};
  std::vector<std::string> order;
  for (const auto& [name, property] : schema["properties"].items()) {
    order.push_back(name);
    EXPECT_EQ(property["type"], Json({"string", "null"})) << name;
    EXPECT_FALSE(property["description"].get<std::string>().empty()) << name;
  }
  EXPECT_EQ(order, names);
  EXPECT_EQ(schema["required"].get<std::vector<std::string>>(), names);
  EXPECT_EQ(schema["additionalProperties"], false);
  // The system message carries the same schema after the instructions.
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(schema.dump()), std::string::npos);
}

TEST(LocalModelExtractor, PartMarkersOnlyForSeveralChunks) {
  FakeModelServer server;
  for (int i = 0; i < 3; ++i) server.enqueue(fields({{"totalAmount", "1.00"}}));
  // One window per chunk: "total....." three times, ten characters each.
  LocalModelExtractor extractor(configFor(server.url()), {.characterBudget = 11, .maxChunks = 3, .windowLines = 1});
  const auto output =
      extractor.extract({FieldKey::totalAmount}, plain(u"total.....\ntotal.....\ntotal....."));
  EXPECT_EQ(output.calls, 3u);
  EXPECT_EQ(output.proposals.at(FieldKey::totalAmount),
            (std::vector<AIProposal>{{"1.00", 0}, {"1.00", 1}, {"1.00", 2}}));
  const auto requests = server.chatRequests();
  ASSERT_EQ(requests.size(), 3u);
  // Only several chunks bring "(part N of M)". N counts from 1, while proposal indices count from
  // 0.
  EXPECT_EQ(promptOf(requests[1]), kHeader + " (part 2 of 3):\n<<<\ntotal.....\n>>>");

  // An empty document is one empty chunk: one request.
  server.enqueue(fields(Json::object()));
  const auto empty = LocalModelExtractor(configFor(server.url())).extract({FieldKey::totalAmount}, {});
  EXPECT_EQ(promptOf(server.chatRequests().back()), kHeader + ":\n<<<\n\n>>>");
  // The empty field object yields no proposals, and the input counts zero characters.
  EXPECT_EQ(empty, (AIExtractionOutput{{}, 1, 1, 0, false, 0, {}}));
}

TEST(LocalModelExtractor, SelectionWithoutChunksSendsNothing) {
  FakeModelServer server;
  LocalModelExtractor extractor(configFor(server.url()), {.characterBudget = 2, .maxChunks = 3, .windowLines = 8});
  // A budget of 2 is smaller than the window holding the whole 13-character line, so no chunk
  // forms, no call is made and the expected output sets its flag.
  EXPECT_EQ(extractor.extract({FieldKey::totalAmount}, plain(u"one long line")),
            (AIExtractionOutput{{}, 0, 0, 0, true, 0, {}}));
  EXPECT_TRUE(server.chatRequests().empty());
}

TEST(LocalModelExtractor, ProposalFilter) {
  FakeModelServer server;
  server.enqueue(fields({{"vendorName", "   "},
                         {"documentNumber", "\n"},
                         {"issueDate", " null "},
                         {"dueDate", "NULL"},
                         {"subtotal", "N/A"},
                         {"taxAmount", " 5.00\t"},
                         {"totalAmount", nullptr},
                         {"currency", "\u00a0\t"},
                         {"iban", "DE89370400440532013000"}}));
  std::vector<FieldKey> requested(kAllFieldKeys.begin(), kAllFieldKeys.end());
  std::erase(requested, FieldKey::iban);  // filled by the model, never asked for
  const auto output = LocalModelExtractor(configFor(server.url())).extract(requested, plain(u"x"));
  // Blank values (including a no-break space with a tab), NULL, N/A and a null value are dropped.
  // A lone newline, " null " with spaces and a padded amount survive untrimmed. iban is dropped
  // only because it was not requested.
  const std::map<FieldKey, std::vector<AIProposal>> expected = {
      {FieldKey::documentNumber, {{"\n", 0}}},
      {FieldKey::issueDate, {{" null ", 0}}},
      {FieldKey::taxAmount, {{" 5.00\t", 0}}},
  };
  EXPECT_EQ(output.proposals, expected);
}

TEST(LocalModelExtractor, ServerAnswersBecomeErrorCodes) {
  struct Case {
    FakeModelServer::Reply reply;
    const char* code;
  };
  // Each case queues one reply and expects one call, no proposals and just that error code. 10 is
  // the length of "Total 1.00".
  const std::vector<Case> cases = {
      {{429, R"({"error":{"message":"too many requests"}})"}, "rate_limited"},
      {{503, R"({"error":{"message":"Loading model","type":"unavailable_error"}})"}, "assets_unavailable"},
      {{404, R"({"error":{"message":"model 'test-model' not found"}})"}, "assets_unavailable"},
      {{400, R"({"error":{"message":"Unsupported response_format: json_schema"}})"}, "unsupported_guide"},
      {{500, R"({"error":{"message":"boom"}})"}, "generation_error"},
      {{302, ""}, "generation_error"},
      {{200, R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"I can't"}}]})"}, "refusal"},
      {{200, R"({"choices":[{"finish_reason":"content_filter","message":{"content":""}}]})"}, "guardrail_violation"},
      {{200, FakeModelServer::chatAnswer(R"({"totalAmount":"1.0)")}, "decoding_failure"},
      {{200, FakeModelServer::chatAnswer(R"({"totalAmount":12})")}, "decoding_failure"},
      {{200, "not json"}, "decoding_failure"},
      {{200, R"({"choices":[]})"}, "decoding_failure"},
      // With no retry allowed an exceeded context window is a code too.
      {contextExceeded(), "exceeded_context_window_size"},
  };
  FakeModelServer server;
  LocalModelExtractor extractor(configFor(server.url()));
  extractor.maxContextRetries = -1;  // counts as 0
  for (const Case& c : cases) {
    server.enqueue(c.reply);
    const auto output = extractor.extract({FieldKey::totalAmount}, plain(u"Total 1.00"));
    EXPECT_EQ(output, (AIExtractionOutput{{}, 1, 1, 10, false, 0, {c.code}})) << c.reply.body;
  }
}

TEST(LocalModelExtractor, ExceededContextHalvesTheBudgetTwice) {
  // 80 lines of 40 characters: ten windows of 327 characters, 3,279 in all.
  std::u16string text;
  for (int i = 0; i < 80; ++i) text += (i ? u"\n" : u"") + std::u16string(35, u'.') + u"total";
  const auto sections = plain(text);
  const auto chunksAt = [&](int budget) {
    return SectionSelector{.characterBudget = budget, .maxChunks = 3, .windowLines = 8}.select(sections);
  };
  // 3,279 characters exceed 3000, so even the first pass sends two chunks rather than the whole
  // text.
  ASSERT_EQ(chunksAt(3000).chunks.size(), 2u);

  FakeModelServer server;
  // Each context-exceeded answer halves the budget and restarts at chunk 0, dropping proposals
  // from the aborted pass. After two halvings the third such answer is reported as an error code.
  server.enqueue(fields({{"totalAmount", "1.00"}}));  // 3000: chunk 0, dropped with its pass
  server.enqueue(contextExceeded());                 // 3000: chunk 1
  server.enqueue(contextExceeded());                 // 1500: chunk 0
  server.enqueue(fields({{"totalAmount", "2.00"}}));  // 750: chunk 0
  server.enqueue(contextExceeded());                 // 750: chunk 1, no retry left; chunk 2 is not sent
  const auto output = LocalModelExtractor(configFor(server.url())).extract({FieldKey::totalAmount}, sections);

  const auto last = chunksAt(750);
  // Only the last pass at 750 survives: its 2.00 proposal and its input size, with the error from
  // its chunk 1.
  EXPECT_EQ(output, (AIExtractionOutput{{{FieldKey::totalAmount, {{"2.00", 0}}}}, 2, 3, last.inputCharacters,
                                        true, 2, {"exceeded_context_window_size"}}));
  const auto requests = server.chatRequests();
  ASSERT_EQ(requests.size(), 5u);
  // Pairs of budget and chunk index. Each recorded prompt must equal the prompt built from the
  // selection at the budget in force then.
  const std::vector<std::pair<int, std::size_t>> sent = {{3000, 0}, {3000, 1}, {1500, 0}, {750, 0}, {750, 1}};
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const auto selection = chunksAt(sent[k].first);
    EXPECT_EQ(promptOf(requests[k]), ChatProtocol::prompt(toUtf8(selection.chunks[sent[k].second]), sent[k].second,
                                                          selection.chunks.size()))
        << k;
  }
}

TEST(LocalModelExtractor, RefusalThenTheNextChunk) {
  FakeModelServer server;
  server.enqueue({200, R"({"choices":[{"message":{"content":null,"refusal":"no"}}]})"});
  server.enqueue(fields({{"documentNumber", "INV-7"}}));
  LocalModelExtractor extractor(configFor(server.url()), {.characterBudget = 11, .maxChunks = 3, .windowLines = 1});
  const auto output = extractor.extract({FieldKey::documentNumber}, plain(u"invoice...\ninvoice..."));
  // The refusal becomes an error code but does not stop the run: chunk 1 is still sent, and its
  // proposal keeps index 1.
  EXPECT_EQ(output.errors, std::vector<std::string>{"refusal"});
  EXPECT_EQ(output.calls, 2u);
  EXPECT_EQ(output.proposals.at(FieldKey::documentNumber), (std::vector<AIProposal>{{"INV-7", 1}}));
}

TEST(LocalModelExtractor, TransportFailuresAreThrown) {
  struct Case {
    Behaviour behaviour;
    ModelServerError::Kind kind;
  };
  // These failures escape as exceptions instead of error codes. A reset mid-body is a transport
  // error, the endless body hits the response size cap, and the withheld answer hits the timeout.
  const std::vector<Case> cases = {
      {Behaviour::resetMidBody, ModelServerError::Kind::transport},
      {Behaviour::endlessBody, ModelServerError::Kind::responseTooLarge},
      {Behaviour::neverAnswer, ModelServerError::Kind::timedOut},
  };
  FakeModelServer server;
  LocalModelConfig config = configFor(server.url());
  // Keeps the neverAnswer case short, because the fake server holds that connection until the
  // client closes it.
  config.requestTimeout = 500ms;
  LocalModelExtractor extractor(config);
  for (const Case& c : cases) {
    // The truncated body does not matter; only the behaviour decides the outcome.
    server.enqueue({200, R"({"choices":[)", c.behaviour});
    try {
      extractor.extract({FieldKey::totalAmount}, plain(u"Total 1.00"));
      ADD_FAILURE() << "no error for behaviour " << static_cast<int>(c.behaviour);
    } catch (const ModelServerError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

TEST(LocalModelExtractor, CancelFromAnotherThreadEndsAWaitingRequest) {
  FakeModelServer server;
  server.enqueue({200, "", Behaviour::neverAnswer});
  LocalModelExtractor extractor(configFor(server.url()));
  // Polls until the request is recorded, which the fake server does before it starts withholding
  // the answer, so cancel() arrives while extract is waiting.
  std::thread canceller([&] {
    while (server.chatRequests().empty()) std::this_thread::sleep_for(10ms);
    extractor.cancel();
  });
  try {
    extractor.extract({FieldKey::totalAmount}, plain(u"Total 1.00"));
    ADD_FAILURE() << "not cancelled";
  } catch (const ModelServerError& e) {
    EXPECT_EQ(e.kind(), ModelServerError::Kind::cancelled);
  }
  canceller.join();
  // Shutting down: a later extraction sends nothing.
  const std::size_t sent = server.chatRequests().size();
  // After cancel the extractor stays shut: the next extract throws, and the unchanged count shows
  // that nothing was sent.
  EXPECT_THROW(extractor.extract({FieldKey::totalAmount}, plain(u"Total 1.00")), ModelServerError);
  EXPECT_EQ(server.chatRequests().size(), sent);
}

TEST(LocalModelExtractor, Availability) {
  FakeModelServer server;
  FakeModelServer listed;
  // An id with a suffix after a colon still counts as the configured model.
  listed.setModels({200, R"({"data":[{"id":"other"},{"id":"test-model:latest"}]})"});
  FakeModelServer other;
  other.setModels({200, R"({"data":[{"id":"other"}]})"});
  FakeModelServer loading;
  loading.setModels({503, R"({"error":{"message":"Loading model"}})"});
  FakeModelServer broken;
  broken.setModels({500, "{}"});
  int closedPort = 0;
  {
    FakeModelServer gone;
    // The server is destroyed at the end of the block, so its port no longer listens, which gives
    // the unreachable case below.
    closedPort = gone.port();
  }
  const auto probe = [](const std::string& url) { return AIAvailabilityProbe::localModel(configFor(url)).description(); };
  EXPECT_EQ(AIAvailabilityProbe::localModel(std::nullopt).description(), "unavailable(local_model_not_enabled)");
  EXPECT_EQ(probe(server.url()), "available");
  // localhost and a trailing slash are accepted as the same local server.
  EXPECT_EQ(probe("http://localhost:" + std::to_string(server.port()) + "/"), "available");
  EXPECT_EQ(probe(listed.url()), "available");
  EXPECT_EQ(probe(other.url()), "unavailable(model_not_ready)");
  EXPECT_EQ(probe(loading.url()), "unavailable(model_not_ready)");
  EXPECT_EQ(probe("http://127.0.0.1:" + std::to_string(closedPort)), "unavailable(model_not_ready)");
  // A 500 from the models endpoint is reported as unknown rather than not ready.
  EXPECT_EQ(probe(broken.url()), "unavailable(unknown)");
  // The same reasons in words, for the Settings window.
  const auto words = [](const std::string& url) { return AIAvailabilityProbe::localModel(configFor(url)).explanation(); };
  EXPECT_EQ(AIAvailabilityProbe::localModel(std::nullopt).explanation(), "no local model server is set up");
  EXPECT_EQ(words("http://192.0.2.1:8080"), "the configured address is not on this computer");
  EXPECT_EQ(words(other.url()), "the server does not list the model");
  EXPECT_EQ(words("http://127.0.0.1:" + std::to_string(closedPort)), "the server could not be reached");
  EXPECT_EQ(words(server.url()), "");
  // Non-loopback hosts, other schemes, a host that only starts with localhost, a real host after
  // userinfo, a non-loopback IPv6 address and an unparsable string are all ineligible.
  for (const char* url : {"http://192.0.2.1:8080", "ftp://127.0.0.1/", "file:///etc/passwd", "http://localhost.example.com",
                          "http://127.0.0.1@example.com/", "http://[::2]:80", "not a url", "http://10.0.0.1"}) {
    EXPECT_EQ(probe(url), "unavailable(device_not_eligible)") << url;
  }
  // Short IPv4 forms, any 127.x address, IPv6 ::1 and an uppercase scheme and host all count as
  // loopback.
  for (const char* url : {"http://127.1:9", "https://127.255.0.1", "http://[::1]:8080", "HTTP://LOCALHOST"}) {
    EXPECT_TRUE(ModelServerClient::isLoopbackURL(url)) << url;
  }
}

TEST(LocalModelExtractor, NeverConnectsElsewhereOrThroughAProxy) {
  // A proxy from the environment would send invoices off the machine: the
  // listening socket named there must see nothing.
  FakeModelServer proxy;
  FakeModelServer server;
  server.enqueue(fields({{"totalAmount", "1.00"}}));
  const ScopedEnvironment environment({{"http_proxy", proxy.url()},
                                       {"HTTP_PROXY", proxy.url()},
                                       {"https_proxy", proxy.url()},
                                       {"ALL_PROXY", proxy.url()},
                                       {"all_proxy", proxy.url()}});
  // The remote URL reuses the proxy's port, and every proxy variable points at the proxy, so a
  // routed attempt would be counted by proxy.connections().
  LocalModelExtractor remote(configFor("http://192.0.2.1:" + std::to_string(proxy.port())));
  EXPECT_EQ(remote.availability().description(), "unavailable(device_not_eligible)");
  try {
    remote.extract({FieldKey::totalAmount}, plain(u"Total 1.00"));
    ADD_FAILURE() << "a remote server was accepted";
  } catch (const AIEngineError& e) {
    EXPECT_STREQ(e.what(), "ai_unavailable(unavailable(device_not_eligible))");
  }
  // The client constructor itself rejects a non-loopback URL.
  EXPECT_THROW(ModelServerClient("http://192.0.2.1/"), ModelServerError);

  const auto output =
      LocalModelExtractor(configFor(server.url())).extract({FieldKey::totalAmount}, plain(u"Total 1.00"));
  EXPECT_EQ(output.calls, 1u);
  EXPECT_EQ(server.chatRequests().size(), 1u);
  // The local request succeeded with every proxy variable set, yet the proxy saw no connection.
  EXPECT_EQ(proxy.connections(), 0u);
}

TEST(LocalModelExtractor, DebugDumpWritesEveryPrompt) {
  FakeModelServer server;
  server.enqueue(fields(Json::object()));
  // Setting the variable, even to an empty string, turns the dump on.
  const ScopedEnvironment environment({{"VELBRO_DEBUG_AI", ""}});
  ::testing::internal::CaptureStderr();
  LocalModelExtractor(configFor(server.url())).extract({FieldKey::totalAmount}, plain(u"Tütar 1,00 e\u0301"));
  const std::string dumped = ::testing::internal::GetCapturedStderr();
  // The prompt is 12 characters because e followed by a combining accent counts as one.
  EXPECT_EQ(dumped, "----- prompt 1/1 (12 chars)\n" + kHeader + ":\n<<<\nTütar 1,00 e\u0301\n>>>\n");
}

TEST(LocalModelExtractor, EnvironmentConfiguration) {
  {
    // Results record the reason Settings gives, not that no extractor exists.
    const ScopedEnvironment environment({{"VELBRO_MODEL_URL", ""}, {"VELBRO_MODEL", "m"}});
    // An empty URL still yields an extractor; its availability equals the not-enabled probe, which
    // lets results give the reason.
    const auto unset = makeLocalModelExtractorFromEnvironment();
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->availability(), AIAvailabilityProbe::localModel(std::nullopt));
    EXPECT_EQ(unset->availability().description(), "unavailable(local_model_not_enabled)");
  }
  const ScopedEnvironment environment({{"VELBRO_MODEL_URL", "http://127.0.0.1:1"}, {"VELBRO_MODEL", "m"}});
  // Reads both variables. With a non-empty URL the config exists even though nothing listens on
  // port 1.
  const auto config = LocalModelConfig::fromEnvironment();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->url, "http://127.0.0.1:1");
  EXPECT_EQ(config->model, "m");
  EXPECT_NE(makeLocalModelExtractorFromEnvironment(), nullptr);
}

}  // namespace
}  // namespace velbro
