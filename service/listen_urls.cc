/*
 * Splits the listen setting at semicolons and parses each URL by hand. The scheme is matched
 * without regard to case, and a single trailing slash is dropped. The port is split off at the
 * closing bracket for IPv6, else at the last colon. The host is then classed as localhost, an IP
 * address checked with inet_pton, or any address. Each refusal throws InvalidOperationError naming
 * the URL and the reason.
 */
#include "listen_urls.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

#include "ascii_case.h"
#include "errors.h"

namespace Tavel {
namespace {

std::string_view Trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  // An all-blank entry gives an empty view, which ParseUrls skips.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

bool IsIpAddress(const std::string& text, bool ipv6) {
  // inet_pton returns 1 only for a valid address; the buffer just takes the binary form and is
  // sized for IPv6. A bracketed host is checked as IPv6, any other as IPv4.
  unsigned char buffer[16];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

ListenUrl ParseUrl(std::string_view url) {
  auto invalid = [url](std::string_view why) {
    return Lexana::InvalidOperationError("Invalid url: '" + std::string(url) +
                                         "': " + std::string(why));
  };
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithIgnoringCase(url, kScheme)) {
    throw invalid(StartsWithIgnoringCase(url, "https://") ? "HTTPS is not supported."
                                                          : "only http:// URLs are supported.");
  }
  std::string_view rest = url.substr(kScheme.size());
  std::size_t slash = rest.find('/');
  // Only a bare "/" may follow the host, so "/app" is refused.
  if (slash != std::string_view::npos) {
    if (rest.substr(slash) != "/") throw invalid("a path base cannot be served.");
    rest = rest.substr(0, slash);
  }
  std::string_view host = rest;
  std::optional<std::string_view> port_text;
  bool bracketed = host.starts_with('[');
  if (bracketed) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) throw invalid("the IPv6 address is not closed.");
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) throw invalid("unexpected text after the host.");
    if (!after.empty()) port_text = after.substr(1);
    host = host.substr(1, close - 1);
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // Without brackets the last colon starts the port, so "localhost:5000" splits into "localhost"
    // and "5000".
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) throw invalid("the host is missing.");

  ListenUrl result;
  result.Port = 80;
  if (port_text) {
    unsigned port = 0;
    const char* last = port_text->data() + port_text->size();
    auto [end, error] = std::from_chars(port_text->data(), last, port);
    // from_chars fails on a sign as in "-1" and on overflow; end != last catches trailing text as
    // in "5x"; 65536 parses but is out of range.
    if (port_text->empty() || error != std::errc() || end != last || port > 65535) {
      throw invalid("the port is not a number from 0 to 65535.");
    }
    result.Port = static_cast<uint16_t>(port);
  }
  // inet_pton needs a NUL-terminated string, so the host is copied out of the view.
  std::string host_text(host);
  if (EqualsIgnoringCase(host, "localhost")) {
    if (result.Port == 0) {
      throw invalid("a free port cannot be chosen for localhost; use 127.0.0.1:0 or [::1]:0.");
    }
    result.HostKind = ListenUrl::Kind::kLocalhost;
  } else if (IsIpAddress(host_text, bracketed)) {
    result.HostKind = ListenUrl::Kind::kAddress;
    result.Address = host_text;
  } else if (bracketed) {
    // Brackets hold only IPv6 addresses, so a bracketed host that fails the check is refused
    // rather than taken as a name.
    throw invalid("the IPv6 address is not valid.");
  } else {
    // "*", "+" or any other name binds every address, and the name itself is not kept.
    result.HostKind = ListenUrl::Kind::kAny;
  }
  return result;
}

}  // namespace

std::vector<ListenUrl> ParseUrls(std::string_view urls) {
  std::vector<ListenUrl> result;
  while (!urls.empty()) {
    std::size_t semicolon = urls.find(';');
    std::string_view url = Trim(urls.substr(0, semicolon));
    if (!url.empty()) result.push_back(ParseUrl(url));
    // The last entry has no semicolon, which ends the loop; "a;;b" gives two URLs.
    urls = semicolon == std::string_view::npos ? std::string_view() : urls.substr(semicolon + 1);
  }
  if (result.empty()) throw Lexana::InvalidOperationError("No url to listen on is configured.");
  return result;
}

}  // namespace Tavel
