// The service's routes and request binding, as the program maps them, in one environment and
// logging nowhere (every level formatted), for the service's fuzz targets.
//
//   Fuzz::ServiceHost host(/*development=*/false, &Tavel::Program::HandleConvert);
//   host.App().Handle(context);
//
// Thread safety: as WebApplication, once constructed.
#ifndef TAVEL_FUZZ_SERVICE_HOST_H_
#define TAVEL_FUZZ_SERVICE_HOST_H_

#include "body_binding.h"
#include "logging.h"
#include "web_application.h"

namespace Fuzz {

class ServiceHost {
 public:
  // GET "/" serves the page; POST "convert" binds its body and calls `handler`.
  ServiceHost(bool development, Tavel::BodyBinding::Handler handler);
  ServiceHost(const ServiceHost&) = delete;  // its route refers to its binding
  ServiceHost& operator=(const ServiceHost&) = delete;

  const Tavel::WebApplication& App() const { return app_; }
  Tavel::Logger CreateLogger(std::string category) const {
    return loggers_.CreateLogger(std::move(category));
  }

 private:
  Tavel::LoggerFactory loggers_;
  Tavel::BodyBinding binding_;
  Tavel::WebApplication app_;
};

}  // namespace Fuzz

#endif  // TAVEL_FUZZ_SERVICE_HOST_H_
