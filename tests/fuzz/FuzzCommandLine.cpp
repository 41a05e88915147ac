// The channels' command line and the report bodies built from it. Input: one byte for the
// argument count the launcher claims, then the command-line tail (GBK bytes and all).
// CommandLine must split exactly as a plain space split of the considered tail does, into
// UTF-8 tokens; each channel keeps the tokens it documents, cut to its fields on a character
// boundary; and each body must decode to JSON carrying them (the QQGame one with a signature
// that another MD5 than ours confirms).
#include <json/json.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "channel/Channel360.h"
#include "channel/ChannelQQGame.h"
#include "channel/CommandLine.h"
#include "channel/HallLink.h"
#include "platform/text/TextCodec.h"
#include "platform/text/TextRef.h"
#include "tests/fuzz/FuzzSupport.h"

namespace zid {

// Stands in for the websocket link to the game hall, which Init opens: the fuzzer must not
// connect anywhere, and what the channel would have asked for is checked instead.
std::string hallOpenid, hallPortText;
HallLinkResult connectHallLink(const char* openid, const char* portText) {
  hallOpenid = openid ? openid : "(null)";
  hallPortText = portText ? portText : "(null)";
  return HallLinkResult::kLeftOpen;
}

namespace {

using fuzz::fail;

// The part of the tail the channels read, as UTF-8: its first 1,023 bytes cut as a field cuts
// them when that is UTF-8, else cut between two GBK characters (a byte 0x81-0xFE leads one of
// two bytes) and converted.
std::string consideredLine(const char* text) {
  const size_t length = strnlen(text, 1024);
  const std::string utf8(text, TextRef::fitLength(text, length, 1023));
  if (fuzz::wellFormedUtf8(utf8)) return utf8;
  size_t gbk = 0;
  while (gbk < std::min<size_t>(length, 1023)) {
    const unsigned char c = static_cast<unsigned char>(text[gbk]);
    const size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
    if (gbk + width > std::min<size_t>(length, 1023)) break;
    gbk += width;
  }
  std::string converted;
  TextCodec::gbkToUtf8(std::string(text, gbk), &converted);
  return converted;
}

// The considered line split at spaces, empty pieces dropped.
std::vector<std::string> spaceSplit(const char* text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : consideredLine(text)) {
    if (c != ' ') {
      current += c;
    } else if (!current.empty()) {
      tokens.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

// Token |index| less its first |skip| bytes and the rest of a character they end inside of.
std::string tokenOf(const std::vector<std::string>& tokens, size_t index, size_t skip) {
  if (index >= tokens.size() || tokens[index].size() < skip) return "";
  const std::string& token = tokens[index];
  while (skip < token.size() && (static_cast<unsigned char>(token[skip]) & 0xC0) == 0x80) ++skip;
  return token.substr(skip);
}

// That token cut as a field of |capacity| bytes cuts it.
std::string fieldOf(const std::vector<std::string>& tokens, size_t index, size_t skip,
                    size_t capacity) {
  const std::string token = tokenOf(tokens, index, skip);
  return token.substr(0, TextRef::fitLength(token.data(), token.size(), capacity - 1));
}

Json::Value parseJson(const std::string& text, const char* what) {
  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(text, value, false) || !value.isObject()) fail("%s is not a JSON object", what);
  return value;
}

// A member that must hold |expected|. A field that is not well-formed UTF-8 cannot come back
// byte for byte from a JSON writer; then the member need only be a string.
void expectMember(const Json::Value& object, const char* key, const std::string& expected) {
  if (!object.isMember(key) || !object[key].isString()) fail("no string member %s", key);
  if (fuzz::wellFormedUtf8(expected) && object[key].asString() != expected) {
    fail("member %s does not hold the field", key);
  }
}

std::string base64Decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) fail("Base64 text of %zu characters", text.size());
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      size_t digit = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else if (padding || (digit = kAlphabet.find(c)) == std::string::npos) {
        fail("bad Base64 character");
      }
      group = group << 6 | static_cast<uint32_t>(digit);
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

std::string opensslMd5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr)) {
    fail("OpenSSL MD5 failed");
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

ChannelContext* context = nullptr;

void checkCommandLine(const char* text) {
  const std::vector<std::string> tokens = spaceSplit(text);
  const CommandLine line(text);
  if (line.count() != tokens.size()) fail("%zu tokens, not %zu", line.count(), tokens.size());
  for (size_t i = 0; i <= tokens.size(); ++i) {
    if (!fuzz::wellFormedUtf8(line.token(i))) fail("token %zu is not UTF-8", i);
    for (size_t skip = 0; skip <= 6; ++skip) {
      if (line.token(i, skip) != tokenOf(tokens, i, skip)) {
        fail("token %zu skip %zu differs", i, skip);
      }
    }
  }
}

void check360(const char* text, int argumentCount) {
  const std::vector<std::string> tokens = spaceSplit(text);
  Channel360 channel(*context);
  const bool parsed = channel.Init(text, argumentCount);
  if (parsed != (argumentCount >= 3)) fail("360 Init answered %d", parsed);
  const std::string uid = parsed ? fieldOf(tokens, 1, 4, 64) : "";
  if (channel.uid() != uid) fail("360 uid is not token 1 less 4 bytes");

  const std::string body = channel.body("game_start");
  if (body.compare(0, 6, "data={") != 0 || body.size() < 8 || body.compare(body.size() - 2, 2, "}\n") != 0) {
    fail("360 body is not data={...}\\n");
  }
  const Json::Value event = parseJson(body.substr(5), "360 body");
  expectMember(event, "uid", uid);
  expectMember(event, "event_key", "game_start");
}

void checkQqGame(const char* text, int argumentCount) {
  const std::vector<std::string> tokens = spaceSplit(text);
  hallOpenid = hallPortText = "(not called)";
  ChannelQQGame channel(*context);
  const bool parsed = channel.Init(text, argumentCount);
  if (parsed != (argumentCount >= 3)) fail("QQGame Init answered %d", parsed);
  const std::string openid = parsed ? fieldOf(tokens, 0, 3, 512) : "";
  const std::string port = parsed ? fieldOf(tokens, 3, 5, 64) : "";
  if (channel.openid() != openid) fail("QQGame openid is not token 0 less 3 bytes");
  if (channel.hallPort() != port) fail("QQGame port is not token 3 less 5 bytes");
  if (hallOpenid != openid || hallPortText != port) fail("the hall link got other values");

  const std::string body = channel.body("game_download_exit", 1700000000, 7);
  const std::string head = "__time=1700000000007&__hex=";
  const size_t content = body.find("&content=");
  if (body.compare(0, head.size(), head) != 0 || content != head.size() + 32) {
    fail("QQGame body is not __time=...&__hex=...&content=...");
  }
  const std::string signed64 = body.substr(content + 9);
  const std::string hex = body.substr(head.size(), 32);
  if (hex != opensslMd5Hex("1700000000007" + std::string(ChannelQQGame::kSigningKey) + signed64)) {
    fail("QQGame signature does not match its content");
  }
  const Json::Value event = parseJson(base64Decode(signed64), "QQGame content");
  expectMember(event, "openid", openid);
  expectMember(event, "flag", "game_download_exit");
  expectMember(event, "channel", ChannelQQGame::kChannelTag);
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fixed machine facts: nothing of this machine gets into the bodies.
  zid::MachineFacts::Sources sources;
  sources.cpuinfoPath = "/nonexistent/cpuinfo";
  sources.osReleasePaths = {};
  sources.interfaces = [](std::vector<zid::NetInterface>*) { return false; };
  sources.totalMemoryBytes = [] { return uint64_t{16} << 30; };
  sources.now = [] { return time_t{1700000000}; };
  zid::context = new zid::ChannelContext;
  zid::context->facts = zid::MachineFacts(sources);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int argumentCount = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  zid::checkCommandLine(text.c_str());
  zid::check360(text.c_str(), argumentCount);
  zid::checkQqGame(text.c_str(), argumentCount);
  return 0;
}
