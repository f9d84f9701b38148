// The error kinds of the system. Each carries its message; some carry the name of the
// argument or object concerned. The converter and the service raise the same kinds.
#ifndef LEXANA_ERRORS_H_
#define LEXANA_ERRORS_H_

#include <stdexcept>
#include <string>

namespace Lexana {

// A file that is not what it claims to be (wrong magic, version, kind, size, areas).
class InvalidDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation not valid in the object's current state.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A value outside the range that an index, position or field accepts.
class OutOfRangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// An argument outside the values that a parameter accepts; names the parameter.
class ArgumentOutOfRangeError : public OutOfRangeError {
 public:
  ArgumentOutOfRangeError(std::string param_name, const std::string& message)
      : OutOfRangeError(message + " (Parameter '" + param_name + "')"),
        param_name_(std::move(param_name)) {}
  const std::string& ParamName() const { return param_name_; }

 private:
  std::string param_name_;
};

// A required argument that is missing; names the parameter.
class ArgumentNullError : public std::invalid_argument {
 public:
  explicit ArgumentNullError(std::string param_name)
      : std::invalid_argument("Value cannot be null. (Parameter '" + param_name + "')"),
        param_name_(std::move(param_name)) {}
  const std::string& ParamName() const { return param_name_; }

 private:
  std::string param_name_;
};

// Use of an object after it was disposed; names the object's class.
class ObjectDisposedError : public InvalidOperationError {
 public:
  explicit ObjectDisposedError(std::string object_name)
      : InvalidOperationError("Cannot access a disposed object. Object name: '" + object_name +
                              "'."),
        object_name_(std::move(object_name)) {}
  const std::string& ObjectName() const { return object_name_; }

 private:
  std::string object_name_;
};

// A lookup of a key that a map does not hold.
class KeyNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An arithmetic result that does not fit its type.
class OverflowError : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// A read past the end of a file.
class EndOfFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the file system or of a mapping, with the system's own text.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Lexana

#endif  // LEXANA_ERRORS_H_
