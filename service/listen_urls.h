// The addresses to listen on, from the setting `urls`: URLs separated by ";", each
// "http://host[:port][/]" with host "localhost" (the IPv4 and IPv6 loopback addresses), an IP
// address (IPv6 in brackets) or "*", "+" or any other name (every address). The port defaults
// to 80.
//
//   std::vector<Tavel::ListenUrl> urls = Tavel::ParseUrls("http://localhost:5000");
//
// Thread safety: stateless.
#ifndef TAVEL_LISTEN_URLS_H_
#define TAVEL_LISTEN_URLS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tavel {

inline constexpr std::string_view kDefaultUrls = "http://localhost:5000";

struct ListenUrl {
  enum class Kind { kLocalhost, kAddress, kAny };
  Kind HostKind = Kind::kLocalhost;
  std::string Address;  // the IP address for kAddress, without brackets
  uint16_t Port = 0;
};

// Throws Lexana::InvalidOperationError naming the URL for an address that cannot be served:
// another scheme than http, a path, a bad host or port, port 0 on localhost, or no URL at all.
std::vector<ListenUrl> ParseUrls(std::string_view urls);

}  // namespace Tavel

#endif  // TAVEL_LISTEN_URLS_H_
