#pragma once

#include <cstddef>
#include <string>

#include "app/AppSettings.h"

// Named only by reference here: users of this header need no jsoncpp of their own.
namespace Json {
class Value;
}

namespace zid {

// The configuration service's reply: which packages to download and their version.
class RemoteConfig {
 public:
  enum class Result {
    kStored,       // mainPackageUrl (and version, extraPackageUrl) were stored
    kNoJsonStart,  // the reply holds no "{"
    kParseFailed,  // the JSON text does not parse
    kNoPackage,    // no "zipbin" with a string "where"
  };

  // Reads the raw reply (status line, headers, body; chunked or not) into |settings|:
  // zipbin.where, zipbin.version (if a string) and zipext.where (if a string, which also sets
  // hasExtraPackage). Nothing is stored unless the result is kStored.
  static Result read(const char* data, int length, AppSettings& settings);

  // The message the user sees for a result other than kStored.
  static const char* message(Result result);

  // Joins the data of a chunked body. Tolerant: stops at a zero-size chunk, at a size line
  // that is not hexadecimal (a plain body), at a size line of more than 16 hexadecimal
  // digits, and at the end of the text (a short last chunk is taken as far as it goes).
  static std::string decodeChunkedBody(const char* text, size_t length);

  // Writes the document as indented JSON to standard error, the diagnostics stream, in
  // pieces of at most 30,000 bytes; "[Json empty]" when it renders as nothing.
  static void debugDumpJson(const Json::Value& value);
};

}  // namespace zid
