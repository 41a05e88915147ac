#pragma once

#include <cstdint>
#include <string>

#include "net/ByteRanges.h"

namespace zid {

// What a download over several connections has on disk, in a small file beside the package
// ("<package>.parts"): the server's version (its Last-Modified text and length) and the byte
// ranges written. Each connection writes where its range lies, so the file's size says
// nothing about what is there; without this file the next run cannot tell holes from data.
//
// Written whole under a fixed temporary name and renamed over the old one, so a process
// killed at any moment leaves the old state or the new one. Not synced: the package's own
// bytes are not either, and a state that claims what a power cut lost is no worse than the
// package it describes (the package's size and digest checks are what vouch for it).
class PartState {
 public:
  std::string stamp;  // the Last-Modified text of the version the ranges belong to
  uint64_t size = 0;  // the server's length
  ByteRanges done;    // what is written

  // The state file of the package at |package|.
  static std::string pathFor(const std::string& package) { return package + ".parts"; }

  // Reads the state at |path|; false (nothing changed) for a missing, unreadable or malformed
  // file, or one whose ranges run past its size.
  bool read(const std::string& path);
  // Replaces the state at |path| with this one; false when it could not be written.
  bool write(const std::string& path) const;
  // Removes the state at |path| and any temporary one beside it.
  static void remove(const std::string& path);

 private:
  static std::string temporaryFor(const std::string& path) { return path + ".new"; }
};

}  // namespace zid
