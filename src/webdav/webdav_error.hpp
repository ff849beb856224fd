#pragma once
#include <stdexcept>

namespace orvalin::webdav {

// Any reason a listing cannot be produced. The text is for the log only: it never
// carries credentials and never reaches the page.
class WebDAVError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvalin::webdav
