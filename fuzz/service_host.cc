/*
 * Builds the fuzz host: a trace-level logger factory that writes to a null sink, the body binding
 * and the application over it, and then the program's routes.
 */
#include "service_host.h"

#include <spdlog/sinks/null_sink.h>

#include <memory>
#include <utility>

#include "program.h"

namespace Fuzz {

// Members are initialised in declaration order, so loggers_ exists before binding_ and app_ take
// loggers from it.
ServiceHost::ServiceHost(bool development, Tavel::BodyBinding::Handler handler)
    : loggers_(Tavel::LogLevelRules{.Default = Tavel::LogLevel::Trace, .Categories = {}},
               std::make_shared<spdlog::sinks::null_sink_mt>()),
      binding_(Tavel::LogOrThrowExceptionHelper(loggers_.CreateLogger("Tavel.RequestBinding"),
                                                development),
               std::move(handler)),
      app_(development, loggers_.CreateLogger("Tavel.Server")) {
  Tavel::Program::MapRoutes(app_, binding_);
}

}  // namespace Fuzz
