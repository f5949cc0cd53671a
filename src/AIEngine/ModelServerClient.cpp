/*
 * Performs HTTP GET and POST to a model server through libcurl, loaded at run time, and refuses
 * any address that is not on the loopback interface. parsedLoopback is the single gate. The
 * constructor uses it to split the base URL into origin_ and basePath_, and send() rebuilds and
 * rechecks the full URL before every request. Each request gets its own curl handle, header list
 * and Transfer record; onData collects the body under the size cap, and onProgress polls the
 * caller's cancel flag. curl result codes become ModelServerError kinds, while any HTTP status is
 * returned for the caller to judge.
 */
#include "AIEngine/ModelServerClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "VelbroCore/SharedLibrary.h"

namespace velbro {
namespace {

// These texts become the what() of ModelServerError; the trailing return covers a value outside
// the enumeration.
const char* describe(ModelServerError::Kind kind) {
  switch (kind) {
    case ModelServerError::Kind::notLoopback: return "model_server_not_loopback";
    case ModelServerError::Kind::unreachable: return "model_server_unreachable";
    case ModelServerError::Kind::timedOut: return "model_server_timeout";
    case ModelServerError::Kind::cancelled: return "model_request_cancelled";
    case ModelServerError::Kind::responseTooLarge: return "model_response_too_large";
    case ModelServerError::Kind::transport: return "model_server_transport_error";
  }
  return "model_server_transport_error";
}

// The part of libcurl the client uses. libcurl and its dependencies (TLS,
// HTTP/2, LDAP, Kerberos, ...) are loaded with the first model-server URL,
// not with every process: most extractions never ask a model.
struct Curl {
  // Every entry point is resolved by name from the loaded library, and curl_global_init runs once
  // here, before any handle is made, because a Curl is built only by curl()'s static.
  explicit Curl(const SharedLibrary& library)
      : globalInit(library.function<decltype(curl_global_init)>("curl_global_init")),
        url(library.function<decltype(curl_url)>("curl_url")),
        urlCleanup(library.function<decltype(curl_url_cleanup)>("curl_url_cleanup")),
        urlSet(library.function<decltype(curl_url_set)>("curl_url_set")),
        urlGet(library.function<decltype(curl_url_get)>("curl_url_get")),
        free(library.function<decltype(curl_free)>("curl_free")),
        easyInit(library.function<decltype(curl_easy_init)>("curl_easy_init")),
        easyCleanup(library.function<decltype(curl_easy_cleanup)>("curl_easy_cleanup")),
        setopt(library.function<decltype(curl_easy_setopt)>("curl_easy_setopt")),
        perform(library.function<decltype(curl_easy_perform)>("curl_easy_perform")),
        getinfo(library.function<decltype(curl_easy_getinfo)>("curl_easy_getinfo")),
        slistAppend(library.function<decltype(curl_slist_append)>("curl_slist_append")),
        slistFreeAll(library.function<decltype(curl_slist_free_all)>("curl_slist_free_all")) {
    globalInit(CURL_GLOBAL_DEFAULT);
  }

  decltype(curl_global_init)* globalInit;
  decltype(curl_url)* url;
  decltype(curl_url_cleanup)* urlCleanup;
  decltype(curl_url_set)* urlSet;
  decltype(curl_url_get)* urlGet;
  decltype(curl_free)* free;
  decltype(curl_easy_init)* easyInit;
  decltype(curl_easy_cleanup)* easyCleanup;
  decltype(curl_easy_setopt)* setopt;
  decltype(curl_easy_perform)* perform;
  decltype(curl_easy_getinfo)* getinfo;
  decltype(curl_slist_append)* slistAppend;
  decltype(curl_slist_free_all)* slistFreeAll;
};

// Loaded and set up once; throws SharedLibraryError when libcurl is missing
// (and tries again on the next call).
const Curl& curl() {
  // Only the soname libcurl.so.4 is tried.
  static const Curl library(SharedLibrary::open("libcurl.so.4", "libcurl4"));
  return library;
}

struct UrlDeleter {
  // The deleters go through curl(), so unique_ptr frees handles with the dynamically loaded
  // functions.
  void operator()(CURLU* u) const { curl().urlCleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl().easyCleanup(c); }
};
struct HeadersDeleter {
  void operator()(curl_slist* list) const { curl().slistFreeAll(list); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using Easy = std::unique_ptr<CURL, EasyDeleter>;

std::string part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl().urlGet(url, which, &text, 0) != CURLUE_OK || !text) return {};
  std::string result(text);
  curl().free(text);
  return result;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool isLoopbackHost(const std::string& host) {
  if (lower(host) == "localhost") return true;
  in_addr v4{};
  // inet_pton takes only the dotted quad; curl has already rewritten the
  // shorthand forms ("127.1", a bare number) into it.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // The brackets are stripped before inet_pton, which does not accept them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

// The URL as curl reads it, or nothing when it is not one we may connect to.
Url parsedLoopback(std::string_view text) {
  // Allocating the URL handle can fail, which also counts as a refusal.
  Url url(curl().url());
  if (!url) return nullptr;
  const std::string copy(text);
  if (curl().urlSet(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return nullptr;
  const std::string scheme = lower(part(url.get(), CURLUPART_SCHEME));
  // Only http and https pass; every other scheme is refused before the host is looked at.
  if (scheme != "http" && scheme != "https") return nullptr;
  if (!isLoopbackHost(part(url.get(), CURLUPART_HOST))) return nullptr;
  return url;
}

// Shared by send() and both callbacks for one request; it lives on send()'s stack for the whole
// transfer.
struct Transfer {
  std::string body;
  bool overflow = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Example: with the 1 MiB cap of 1,048,576 bytes and 1,048,000 bytes already kept, a 1,000-byte
  // piece would reach 1,049,000, so it is refused.
  if (t->body.size() + bytes > ModelServerClient::kMaxResponseBytes) {
    t->overflow = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, bytes);
  return bytes;
}

// A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which send() maps to
// cancelled; without a flag the callback never aborts.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

ModelServerError::ModelServerError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

bool ModelServerClient::isLoopbackURL(std::string_view url) { return parsedLoopback(url) != nullptr; }

ModelServerClient::ModelServerClient(std::string_view baseURL) {
  const Url url = parsedLoopback(baseURL);
  if (!url) throw ModelServerError(ModelServerError::Kind::notLoopback);
  origin_ = part(url.get(), CURLUPART_SCHEME) + "://" + part(url.get(), CURLUPART_HOST);
  const std::string port = part(url.get(), CURLUPART_PORT);
  if (!port.empty()) origin_ += ":" + port;
  basePath_ = part(url.get(), CURLUPART_PATH);
  while (!basePath_.empty() && basePath_.back() == '/') basePath_.pop_back();
}

HttpResponse ModelServerClient::get(std::string_view path, Limits limits, const std::atomic<bool>* cancel) const {
  return send(path, nullptr, limits, cancel);
}

HttpResponse ModelServerClient::post(std::string_view path, std::string_view jsonBody, Limits limits,
                                     const std::atomic<bool>* cancel) const {
  return send(path, &jsonBody, limits, cancel);
}

HttpResponse ModelServerClient::send(std::string_view path, const std::string_view* body, Limits limits,
                                     const std::atomic<bool>* cancel) const {
  using Kind = ModelServerError::Kind;
  // A flag that is already set fails the request before any connection is made.
  if (cancel && cancel->load()) throw ModelServerError(Kind::cancelled);
  // Parsed again from our own validated parts, and checked again: the host
  // curl connects to is the one tested here.
  const Url url = parsedLoopback(origin_ + basePath_ + std::string(path));
  if (!url) throw ModelServerError(Kind::notLoopback);
  const Curl& lib = curl();
  const Easy easy(lib.easyInit());
  if (!easy) throw ModelServerError(Kind::transport);
  CURL* c = easy.get();
  Transfer transfer;
  transfer.cancel = cancel;
  curl_slist* headers = nullptr;
  headers = lib.slistAppend(headers, "Content-Type: application/json");
  // An empty "Expect:" header stops curl from sending "Expect: 100-continue" on larger POST bodies
  // and waiting for the interim reply.
  headers = lib.slistAppend(headers, "Expect:");
  const std::unique_ptr<curl_slist, HeadersDeleter> headerList(headers);

  lib.setopt(c, CURLOPT_CURLU, url.get());
  // The protocols are also restricted on the handle itself, so curl will not speak any other
  // protocol for this request.
  lib.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy switches proxies off, the environment's included.
  lib.setopt(c, CURLOPT_PROXY, "");
  lib.setopt(c, CURLOPT_NOPROXY, "*");
  // NOSIGNAL keeps curl from using signals for its timeouts, which matters because requests run on
  // several threads.
  lib.setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  lib.setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // The cap is applied twice: MAXFILESIZE stops a reply whose announced length is too large, and
  // onData stops one that grows past the cap.
  lib.setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
  lib.setopt(c, CURLOPT_WRITEFUNCTION, &onData);
  lib.setopt(c, CURLOPT_WRITEDATA, &transfer);
  lib.setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  lib.setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress callbacks are off by default; turning them on is what lets onProgress poll the cancel
  // flag while the request waits.
  lib.setopt(c, CURLOPT_NOPROGRESS, 0L);
  lib.setopt(c, CURLOPT_HTTPHEADER, headers);
  if (body) {
    lib.setopt(c, CURLOPT_POST, 1L);
    lib.setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    // POSTFIELDS does not copy the data, so the body must stay alive until perform returns; it
    // points into the caller's argument, which outlives this call.
    lib.setopt(c, CURLOPT_POSTFIELDS, body->data());
  } else {
    lib.setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = lib.perform(c);
  switch (code) {
    case CURLE_OK: break;
    case CURLE_ABORTED_BY_CALLBACK: throw ModelServerError(Kind::cancelled);
    case CURLE_OPERATION_TIMEDOUT: throw ModelServerError(Kind::timedOut);
    case CURLE_FILESIZE_EXCEEDED: throw ModelServerError(Kind::responseTooLarge);
    case CURLE_WRITE_ERROR:
      // The overflow flag tells onData's refusal apart from other write errors.
      throw ModelServerError(transfer.overflow ? Kind::responseTooLarge : Kind::transport);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: throw ModelServerError(Kind::unreachable);
    default: throw ModelServerError(Kind::transport);
  }
  HttpResponse response;
  // Any HTTP status, 4xx and 5xx included, comes back as a response; only transport failures
  // throw.
  lib.getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace velbro
