#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace zid {
namespace test {

// Sets (or, with null, clears) an environment variable for the life of the object and puts
// the old state back afterwards. TZ changes take effect at once (tzset).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(hadOld_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the value again; the state before construction is still what comes back.
  void set(const char* value) { apply(value); }

 private:
  void apply(const char* value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    tzset();
  }

  std::string name_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace test
}  // namespace zid
