/*
 * Checks ParseUrls against a table of settings and the URLs they must give, and against settings
 * that must throw.
 */
#include "listen_urls.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace Tavel {
namespace {

using Kind = ListenUrl::Kind;

// A setting and the URLs it must give, in order.
struct UrlCase {
  std::string urls;
  std::vector<ListenUrl> expected;
};

// Prints the setting in quotes, so leading and trailing blanks show in failure messages.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.urls << '"'; }

class ParseUrlsTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlsTest, ReadsEveryUrl) {
  const UrlCase& c = GetParam();
  std::vector<ListenUrl> urls = ParseUrls(c.urls);
  // The sizes are asserted first, so the loop below never indexes past the expected list.
  ASSERT_EQ(urls.size(), c.expected.size()) << c.urls;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    EXPECT_EQ(urls[i].HostKind, c.expected[i].HostKind) << c.urls;
    EXPECT_EQ(urls[i].Address, c.expected[i].Address) << c.urls;
    EXPECT_EQ(urls[i].Port, c.expected[i].Port) << c.urls;
  }
}

// Rows show the scheme and localhost matched without regard to case, port 0 accepted for an
// address, 80 as the default, any name bound to every address, and blanks and empty entries
// between semicolons skipped.
INSTANTIATE_TEST_SUITE_P(
    Settings, ParseUrlsTest,
    testing::Values(UrlCase{std::string(kDefaultUrls), {{Kind::kLocalhost, "", 5000}}},
                    UrlCase{"HTTP://LocalHost:8080/", {{Kind::kLocalhost, "", 8080}}},
                    UrlCase{"http://127.0.0.1:0", {{Kind::kAddress, "127.0.0.1", 0}}},
                    UrlCase{"http://[::1]:5001", {{Kind::kAddress, "::1", 5001}}},
                    UrlCase{"http://[::1]", {{Kind::kAddress, "::1", 80}}},
                    UrlCase{"http://*:5000", {{Kind::kAny, "", 5000}}},
                    UrlCase{"http://+:5000", {{Kind::kAny, "", 5000}}},
                    UrlCase{"http://example.com", {{Kind::kAny, "", 80}}},
                    UrlCase{" http://127.0.0.1:1 ;; http://localhost:2; ",
                            {{Kind::kAddress, "127.0.0.1", 1}, {Kind::kLocalhost, "", 2}}}));

TEST(ParseUrlsTest, RefusesWhatCannotBeServed) {
  // Each setting is refused for one reason: no URL, no scheme, HTTPS, a path, a missing host or
  // port, a port out of range or not a number, port 0 on localhost, an unclosed or invalid
  // bracketed address, or a later URL with another scheme.
  for (std::string urls :
       {"", " ; ", "localhost:5000", "https://localhost:5001", "http://localhost:5000/app",
        "http://:5000", "http://localhost:", "http://localhost:65536", "http://localhost:-1",
        "http://localhost:5x", "http://localhost:0", "http://[::1:5000", "http://[::1]x",
        "http://[zz]:1", "http://localhost:1;ftp://x"}) {
    EXPECT_THROW(ParseUrls(urls), Lexana::InvalidOperationError) << urls;
  }
}

}  // namespace
}  // namespace Tavel
