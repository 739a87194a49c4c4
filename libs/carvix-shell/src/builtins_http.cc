// "plugin:http|…": requests for the page through libcurl, admitted only inside the http scope.
// A request is made by fetch, performed by fetch_send on the blocking pool, and its body read
// once by fetch_read_body; redirects are followed by hand so every hop is checked against the scope.
#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "builtins.h"
#include "carvix/base/thread_pool.h"

namespace carvix::shell {
namespace {

// Keeps each page request in one process-wide table, under a number that fetch hands out and the
// other commands take back as rid. fetch checks the arguments and stores the request without
// sending it; fetch_send runs perform on a pool thread, leaves the body in the request and answers
// with status and headers; fetch_read_body then hands over the body. Cancelling sets a flag that
// curl's progress callback polls. Requests are shared pointers, so a worker can finish with one
// that has already left the table.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long max_redirections = 20;
  long connect_timeout_ms = 0;
  ScopeLists scope;
  std::atomic<bool> cancelled{false};
  std::optional<std::string> response_body;
};

struct Requests {
  std::mutex mutex;  // guards everything below
  // Only ever counts up, so a number is not given to a second request.
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::shared_ptr<HttpRequest>> table;

  // Returns a shared copy, so the request stays valid after the lock is released and even if
  // another command erases it.
  std::shared_ptr<HttpRequest> find(std::uint64_t rid) {
    std::lock_guard lock(mutex);
    auto it = table.find(rid);
    return it == table.end() ? nullptr : it->second;
  }
  void erase(std::uint64_t rid) {
    std::lock_guard lock(mutex);
    table.erase(rid);
  }
};

Requests& requests() {
  static Requests r;
  return r;
}

std::string scope_refusal(const std::string& url) {
  return "url not allowed on the configured scope: " + url;
}

// curl takes any other return value than the full byte count as a write error and ends the
// transfer. Serves for both the body and the header lines.
size_t collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A non-zero return makes curl abort the transfer; this is how a cancel reaches a request already
// running.
int progress(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HttpRequest*>(request)->cancelled ? 1 : 0;
}

struct Answer {
  long status = 0;
  std::string status_text;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Parses the header block of the last response: the status line and the name: value lines.
void parse_headers(const std::string& block, Answer& answer) {
  std::size_t start = block.rfind("HTTP/");
  if (start == std::string::npos) return;
  std::size_t pos = start;
  bool first = true;
  while (pos < block.size()) {
    std::size_t end = block.find("\r\n", pos);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    if (first) {
      first = false;
      std::size_t sp1 = line.find(' ');
      // "HTTP/1.1 404 Not Found" has its spaces at 8 and 12, so the text is "Not Found". Without a
      // second space the text stays empty.
      std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 != std::string::npos) answer.status_text = line.substr(sp2 + 1);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.headers.emplace_back(line.substr(0, colon), value);
  }
}

// Runs one curl transfer per hop, each with a new handle and a new Answer, so the body and headers
// of a followed redirect are dropped. Blocks until done, which is why it is called from the pool.
Result<Answer> perform(HttpRequest& request) {
  std::string url = request.url;
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  for (long hop = 0;; ++hop) {
    // Comes before any connection, on the first URL and on each redirect target alike.
    if (!url_in_scope(request.scope, url)) return fail(scope_refusal(url));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("failed to create an HTTP client");
    Answer answer;
    std::string header_block;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // If curl followed redirects itself, the next address would be contacted without passing the
    // scope check above.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    // curl may otherwise use signals for timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // Setting the method name alone would leave curl waiting for a body that a HEAD answer never
    // has.
    if (method == "HEAD") curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    if (body) {
      // curl keeps this pointer without copying, so body must stay unchanged until the transfer
      // ends. The size is given because the data may contain zero bytes.
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    }
    if (request.connect_timeout_ms > 0)
      curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &header_block);
    // curl calls the progress function only when this is 0; without it a cancel would go unnoticed
    // during the transfer.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &request);
    CURLcode code = curl_easy_perform(curl.get());
    // The list must outlive the transfer, as curl does not copy it.
    curl_slist_free_all(headers);
    // Tested before the curl code, because an aborted transfer also reports an error and would get
    // the generic message.
    if (request.cancelled) return fail("Request cancelled");
    if (code != CURLE_OK)
      return fail(std::string("error sending request for url (") + url + "): " + curl_easy_strerror(code));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    answer.url = url;
    parse_headers(header_block, answer);
    char* location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    // With the limit at 20, hops 0 to 19 may be followed, which makes at most 21 transfers. Once
    // the limit is reached, the redirect answer itself is returned, not an error.
    if (answer.status >= 300 && answer.status < 400 && location && hop < request.max_redirections) {
      // Copied now, because location belongs to the handle, which is freed at the end of this
      // pass.
      url = location;
      // 307 and 308 repeat the method and body. Any other redirect turns into a GET without a
      // body, so a POST answered with 302 continues as GET; HEAD stays HEAD.
      if (answer.status != 307 && answer.status != 308) {
        method = method == "HEAD" ? "HEAD" : "GET";
        body.reset();
      }
      continue;
    }
    return answer;
  }
}

std::optional<std::uint64_t> rid_of(const BuiltinCall& call) {
  if (!call.args.contains("rid") || !call.args["rid"].is_number_unsigned()) return std::nullopt;
  return call.args["rid"].get<std::uint64_t>();
}

// An array of pairs, not an object, so repeated names such as Set-Cookie all survive in order.
Json headers_json(const std::vector<std::pair<std::string, std::string>>& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

}  // namespace

void add_http_builtins(BuiltinTable& t) {
  t["http|fetch"] = [](BuiltinCall& call) {
    const Json config = call.args.value("clientConfig", Json::object());
    if (!config.is_object() || !config.contains("url") || !config["url"].is_string())
      return call.reply.reject("missing required key url");
    auto request = std::make_shared<HttpRequest>();
    request->url = config["url"].get<std::string>();
    request->method = config.value("method", "GET");
    if (config.contains("headers") && config["headers"].is_array())
      for (const auto& h : config["headers"])
        if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
          request->headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    if (config.contains("data") && config["data"].is_array()) {
      std::string bytes;
      // Keeps the low eight bits of each number, so 255 stays 255 and 256 becomes 0.
      for (const auto& b : config["data"]) bytes.push_back(char(b.get<int>() & 0xff));
      request->body = std::move(bytes);
    }
    if (config.contains("maxRedirections") && config["maxRedirections"].is_number_unsigned())
      request->max_redirections = config["maxRedirections"].get<long>();
    if (config.contains("connectTimeout") && config["connectTimeout"].is_number_unsigned())
      request->connect_timeout_ms = config["connectTimeout"].get<long>();
    if (config.contains("proxy") && !config["proxy"].is_null())
      return call.reply.reject("proxies are not supported");
    for (char c : request->method)
      if (!std::isalpha(static_cast<unsigned char>(c))) return call.reply.reject("invalid HTTP method");
    // Stored with the request, because perform later checks against this scope and not the one of
    // the fetch_send call.
    request->scope = call.scope;
    if (!url_in_scope(request->scope, request->url)) return call.reply.reject(scope_refusal(request->url));
    // Covers both the counter and the table. find and erase take the same non-recursive mutex, so
    // they must not be called while this is held.
    std::lock_guard lock(requests().mutex);
    std::uint64_t rid = requests().next++;
    requests().table[rid] = request;
    call.reply.resolve(rid);
  };
  t["http|fetch_send"] = [](BuiltinCall& call) {
    auto rid = rid_of(call);
    auto request = rid ? requests().find(*rid) : nullptr;
    if (!request) return call.reply.reject("invalid request id");
    // The handler returns before the worker answers, so the worker gets its own copies of the
    // reply and the request pointer and does not touch call.
    Reply reply = call.reply;
    blocking_pool().submit([request, reply, rid = *rid] {
      auto answer = perform(*request);
      if (!answer) {
        requests().erase(rid);
        return reply.reject(answer.error());
      }
      // Has to be set before the reply, since the page may ask for the body as soon as it has the
      // answer.
      request->response_body = std::move(answer->body);
      reply.resolve(Json{{"status", answer->status},
                         {"statusText", answer->status_text},
                         {"url", answer->url},
                         {"headers", headers_json(answer->headers)},
                         {"rid", rid}});
    });
  };
  t["http|fetch_read_body"] = [](BuiltinCall& call) {
    auto rid = rid_of(call);
    auto request = rid ? requests().find(*rid) : nullptr;
    if (!request) return call.reply.reject("invalid request id");
    Json bytes = Json::array();
    // The first read gives the bytes and keeps the entry; the next one gives an empty array and
    // removes it, and one after that is rejected as an invalid id.
    if (request->response_body) {
      for (unsigned char c : *request->response_body) bytes.push_back(int(c));
      request->response_body.reset();
    } else {
      requests().erase(*rid);
    }
    call.reply.resolve(std::move(bytes));
  };
  // Succeeds even for an unknown or finished request, so the page can cancel at any time. Erasing
  // does not disturb a running worker, which holds its own pointer and sees the flag.
  auto cancel = [](BuiltinCall& call) {
    auto rid = rid_of(call);
    auto request = rid ? requests().find(*rid) : nullptr;
    if (request) {
      request->cancelled = true;
      requests().erase(*rid);
    }
    call.reply.resolve(nullptr);
  };
  t["http|fetch_cancel"] = cancel;
  t["http|fetch_cancel_body"] = cancel;
}

}  // namespace carvix::shell
