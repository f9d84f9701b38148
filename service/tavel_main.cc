// The Tavel service: annotates Japanese text with readings over HTTP. Configured by
// appsettings.json and TAVEL_* environment variables; takes no arguments.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "logging.h"
#include "program.h"

int main() {
  try {
    return Tavel::Program::Main(environ);
  } catch (...) {
    std::cerr << "tavel: failed to start: " << Tavel::DescribeError(std::current_exception())
              << "\n";
    return 1;
  }
}
