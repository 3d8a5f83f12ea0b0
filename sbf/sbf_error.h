#pragma once
// A table or an input that the SBF operations refuse, with a message for the user.

#include <stdexcept>

namespace corvane::sbf {

class SbfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::sbf
