// The service program: builds its host from the hosting configuration, maps the page at "/" and
// the conversion at "convert", and serves until it is stopped.
//
//   int main() { return Tavel::Program::Main(environ); }
//
// Thread safety: HandleIndex() and HandleConvert() serve any number of requests at once.
#ifndef TAVEL_PROGRAM_H_
#define TAVEL_PROGRAM_H_

#include <memory>

#include "body_binding.h"
#include "cancellation.h"
#include "http_context.h"
#include "json_contract.h"
#include "web_application.h"

namespace Tavel {

class Program {
 public:
  Program() = delete;

  // Serves until SIGINT or SIGTERM and returns 0 once the requests in flight have finished, or
  // once their connections are closed after the shutdown timeout (30 s).
  // Throws when the host cannot start: a bad setting, or an address it cannot listen on.
  static int Main(const char* const* environment);

  // Maps the page at "/" and `binding`'s conversion at "convert"; `binding` must outlive `app`.
  static void MapRoutes(WebApplication& app, const BodyBinding& binding);

  // GET "/": the page.
  static void HandleIndex(const std::shared_ptr<HttpContext>& context);

  // POST "convert": splits the text into lines at its line separator, converts them and joins
  // them again. Throws for a request without text, for a failed conversion, and with an
  // OperationCanceledError when `aborted` is found cancelled between lines.
  static Output HandleConvert(const Input& i, const CancellationToken& aborted = {});
};

}  // namespace Tavel

#endif  // TAVEL_PROGRAM_H_
