// authorized_request against the fake service next to a bare libcurl GET of the same endpoint
// with the same bearer token; the run ends with the ratio of the two, and with the ratio to the
// bare GET that also reads the answer into JSON as the program must.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "../support/bench_table.hpp"
#include "../support/timing_reporter.hpp"
#include "api/service_client.hpp"
#include "support/fake_service/fake_service.hpp"

namespace {

using namespace kelpa;

// The shared fixture is one fake service plus a client signed in with its tokens. The session's
// expiry is the largest int64 and the clock always returns the same instant, so by the session's
// own figures it never lapses during a run. The callback passed for session changes does nothing.
struct Setup {
  fake_service::FakeService service;
  std::unique_ptr<api::ServiceClient> client;
  std::string access_token;

  Setup() {
    // The tokens are issued with a lifetime of 24 * 3600 = 86 400.
    const auto tokens = service.issue_tokens(24 * 3600);
    access_token = tokens.access_token;
    auto http = api::HttpClient::create(api::service_user_agent("0.4.0"));
    client = std::make_unique<api::ServiceClient>(
        std::move(*http), [](const std::optional<api::Session>&) {},
        api::Session{service.origin(), tokens.client_id, tokens.access_token, tokens.refresh_token,
                     std::numeric_limits<std::int64_t>::max()},
        [] { return std::int64_t{1'700'000'000'000}; });
  }
};

Setup& setup() {
  // The pointer is never deleted. All three benchmarks therefore share one service that is started
  // on the first call, and function-local static initialisation makes that first call happen only
  // once.
  static Setup* instance = new Setup();  // outlives the benchmark threads
  return *instance;
}

// This is the libcurl write callback. Returning size * count tells libcurl that the whole chunk
// was taken, and any other value would abort the transfer. For example, size 1 and count 512
// appends 512 bytes to the string passed as WRITEDATA.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One easy handle and one header list are set up before the loop and reused by every iteration.
// The list must stay alive until the last perform, so it is freed only after the loop.
void bare_get(benchmark::State& state, bool read_body) {
  Setup& s = setup();
  CURL* curl = curl_easy_init();
  const std::string url = s.service.url("/api/v1/timer");
  curl_slist* headers =
      curl_slist_append(nullptr, ("Authorization: Bearer " + s.access_token).c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // NOSIGNAL keeps libcurl from using signals, which matters when benchmark threads are running.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    // The body is cleared first so that each parse sees only this iteration's answer.
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
    if (read_body) {
      // Because exceptions are off, text that does not parse yields a discarded value instead of a
      // throw.
      auto value = nlohmann::ordered_json::parse(body, nullptr, false);
      benchmark::DoNotOptimize(value);
    }
    benchmark::DoNotOptimize(body);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

void BM_BareCurl(benchmark::State& state) { bare_get(state, false); }
// Wall time is used because most of a request is spent waiting on the socket, which the caller's
// CPU time would miss.
BENCHMARK(BM_BareCurl)->UseRealTime();

void BM_BareCurlAndRead(benchmark::State& state) { bare_get(state, true); }
BENCHMARK(BM_BareCurlAndRead)->UseRealTime();

void BM_AuthorizedRequest(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto reply = api::authorized_request(*s.client, api::HttpMethod::get, "/api/v1/timer");
    // A missing reply and any status other than 200 both count as a failure.
    if (!reply || reply->status != 200) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_AuthorizedRequest)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kelpa::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // With UseRealTime, the reported names carry the "/real_time" suffix.
  const auto bare = reporter.time_of("BM_BareCurl/real_time");
  const auto ours = reporter.time_of("BM_AuthorizedRequest/real_time");
  // A ratio is printed only when both of its benchmarks ran, for instance when a filter has not
  // left one of them out.
  if (bare && ours)
    kelpa::bench::print_row("authorized request / bare libcurl GET", *ours, *bare, "ns", "< 1.1");
  const auto bare_read = reporter.time_of("BM_BareCurlAndRead/real_time");
  if (bare_read && ours)
    kelpa::bench::print_row("authorized request / bare libcurl GET + nlohmann read of the answer",
                            *ours, *bare_read, "ns", "-");
  benchmark::Shutdown();
  return 0;
}
