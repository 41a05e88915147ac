#pragma once

#include <string>

namespace zid {

// Result codes of the registry store, after the Win32 ones the program was written against.
enum class RegResult {
  kOk = 0,
  kNotFound,  // the key or the value does not exist
  kInvalid,   // a key path or value name that cannot be stored (empty, ".", ".." pieces)
  kIoError,   // the file system refused (permissions, disk full, ...)
};

// A small file-backed stand-in for the registry. Each key is a folder under the root (the key
// path with "\" turned into "/", e.g. "HKEY_LOCAL_MACHINE/SOFTWARE/KESTRAVO/ZID"), each
// value a file named by the value name holding the value's bytes exactly (no terminator).
// Value names with "/" or "%" in them, or that are "." or "..", are percent-encoded.
// Writes are atomic: a reader, or a process killed mid-write, sees the old bytes or the new
// ones, never a mix (a killed writer may leave a "%tmp." file behind, which no value name
// maps to). Safe to use from several threads and processes at once.
// A value and a subkey of the same name share one file name, so only one of them can exist.
// With an empty root (no home folder) nothing is found and nothing can be created.
class RegistryStore {
 public:
  // |root| is the folder that holds the hives.
  explicit RegistryStore(std::string root);

  // ${XDG_STATE_HOME:-$HOME/.local/state}/zid/registry; empty if neither variable is set.
  static std::string defaultRoot();

  const std::string& root() const { return root_; }

  // Like RegOpenKeyEx for reading: kOk if the key exists, else kNotFound.
  RegResult openKey(const std::string& keyPath) const;
  // Like RegCreateKeyEx: makes every missing level; an existing key is kOk.
  RegResult createKey(const std::string& keyPath);
  // Reads a value's bytes into |data|. kNotFound if the key or value is missing.
  RegResult readValue(const std::string& keyPath, const std::string& name, std::string* data) const;
  // Writes a value's bytes atomically. The key must exist (kNotFound otherwise).
  RegResult writeValue(const std::string& keyPath, const std::string& name,
                       const std::string& data);
  // Like RegDeleteValue: kNotFound if the key or value is missing.
  RegResult deleteValue(const std::string& keyPath, const std::string& name);

 private:
  std::string root_;
};

}  // namespace zid
