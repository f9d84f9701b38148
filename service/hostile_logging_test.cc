// The tavel program's log against a flood of failing requests and a blocked output: the log stays
// small and safe to show, every failure is accounted for, and neither the log nor a full pipe
// holds up a request or the program's exit.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "tavel_test_process.h"

namespace Tavel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFailed =
    "An unhandled exception was thrown by the application while serving POST ";
constexpr std::string_view kLeftOut = " more entries of this event were not written.";

// A request that fails (its body has no Text), with a target of about `size` bytes that is full
// of controls: U+009B (CSI), U+202E (right-to-left override) and a raw 0x9B byte.
std::string FailingRequest(std::size_t size) {
  std::string target = "/convert?";
  while (target.size() < size) target += "a=\xC2\x9B[2J&b=\xE2\x80\xAE&c=\x9B&";
  return RawRequest("POST", target, {{"Content-Type", "application/json"}}, "{}");
}

// A body refused as malformed JSON, whose error quotes 8 KiB of it: a debug entry of 4 KiB.
std::string BadJsonRequest() {
  std::string body = R"j({"Text":")j";
  for (int i = 0; i < 1000; ++i) body += "\xC2\x9B[2J\xE2\x80\xAE";
  return PostJson(body);
}

void ExpectNormalAnswered(uint16_t port) {
  TestConnection connection(port);
  ASSERT_TRUE(connection.Send(PostJson(R"j({"Text":"漢字"})j")));
  std::optional<TestResponse> response = connection.ReadResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->Status, 200);
  EXPECT_EQ(response->Body, R"j({"Code":0,"Text":"漢字(かんじ)"})j");
}

// Sends `count` copies of `request` on one connection; the number answered with `status`.
int SendAll(uint16_t port, const std::string& request, int count, int status) {
  TestConnection connection(port);
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    if (!connection.Send(request)) break;
    std::optional<TestResponse> response = connection.ReadResponse();
    if (!response) break;
    answered += response->Status == status ? 1 : 0;
  }
  return answered;
}

// Nothing that drives a terminal or reorders a line reaches the log.
void ExpectNoControls(const std::string& output) {
  EXPECT_EQ(output.find("\xC2\x9B"), std::string::npos);
  EXPECT_EQ(output.find("\xE2\x80\xAE"), std::string::npos);
}

// The entries of the failed requests in a log, and the number it reports as left out.
struct Failures {
  std::vector<std::string> written;
  std::uint64_t left_out = 0;
};

Failures FailuresIn(const std::string& output) {
  Failures failures;
  for (const LogEntry& entry : ParseLog(output)) {
    if (entry.Level != "fail" || entry.Category != "Tavel.Server" || entry.EventId != 13) continue;
    if (entry.Message.ends_with(kLeftOut)) {
      failures.left_out += std::stoull(entry.Message);
    } else {
      failures.written.push_back(entry.Message);
    }
  }
  return failures;
}

// Every failure of the requests is either written, its request cut and escaped, or counted in a
// report of the entries left out.
void ExpectEveryFailureAccounted(const std::string& output, int failed) {
  Failures failures = FailuresIn(output);
  EXPECT_GE(failures.written.size(), 1u);
  EXPECT_LT(failures.written.size(), static_cast<std::size_t>(failed));
  EXPECT_EQ(failures.written.size() + failures.left_out, static_cast<std::uint64_t>(failed))
      << output.substr(0, 4096);
  for (const std::string& message : failures.written) {
    std::string_view request(message);
    request = request.substr(0, request.find('\n'));
    const bool safe =
        request.starts_with(kFailed) &&
        request.substr(kFailed.size()).starts_with(R"(/convert?a=\u009B[2J&b=\u202E&c=\x9B&)") &&
        request.size() <= kFailed.size() + 320 &&
        request.find("...[cut: ") != std::string_view::npos && request.ends_with(" bytes].");
    if (!safe) {
      ADD_FAILURE() << "logged as " << request.substr(0, 1000);
      break;
    }
  }
}

TEST(HostileLoggingTest, AFloodOfFailingRequestsIsLoggedCutEscapedAndSummarised) {
  TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
  const uint16_t port = tavel.WaitListening();
  constexpr int kClients = 8;
  constexpr int kRequestsEach = 100;
  const std::string request = FailingRequest(30000);
  std::atomic<int> failed = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] { failed += SendAll(port, request, kRequestsEach, 500); });
  }
  for (int i = 0; i < 4; ++i) ExpectNormalAnswered(port);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failed, kClients * kRequestsEach);
  EXPECT_EQ(tavel.Stop(SIGTERM), 0);

  const std::string output = tavel.Output();
  ExpectNoControls(output);
  // 24 MB of targets give a few kilobytes of log.
  EXPECT_LT(output.size(), 256u * 1024) << output.substr(0, 4096);
  ExpectEveryFailureAccounted(output, failed);
}

// The program with its output a full pipe that nobody reads: twenty debug entries of 4 KiB are far
// more than the pipe holds.
class BlockedOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = tavel_.WaitListening();
    ASSERT_TRUE(tavel_.WaitForOutput("Content root path: "));
    tavel_.PauseOutput();
    EXPECT_EQ(SendAll(port_, BadJsonRequest(), 20, 400), 20);
  }

  TavelProcess tavel_{{"TAVEL_URLS=http://127.0.0.1:0", "TAVEL_Logging__LogLevel__Default=Debug"}};
  uint16_t port_ = 0;
};

TEST_F(BlockedOutputTest, KeepsAnsweringAndWritesTheLogOnceThePipeDrains) {
  constexpr int kFailing = 60;
  EXPECT_EQ(SendAll(port_, FailingRequest(2000), kFailing, 500), kFailing);
  for (int i = 0; i < 4; ++i) ExpectNormalAnswered(port_);
  tavel_.ResumeOutput();
  EXPECT_EQ(tavel_.Stop(SIGTERM), 0);
  const std::string output = tavel_.Output();
  ExpectNoControls(output);
  ExpectEveryFailureAccounted(output, kFailing);
}

TEST_F(BlockedOutputTest, ExitsOnSigterm) {
  tavel_.Signal(SIGTERM);
  // Its last entries cannot be written; it does not wait for them for long.
  EXPECT_EQ(tavel_.WaitExit(60s), 0);
}

}  // namespace
}  // namespace Tavel
