// https:// addresses over verified TLS, against real peers on 127.0.0.1: the fixture server
// with a certificate of the test's own authority (trusted through SSL_CERT_FILE, through
// SSL_CERT_DIR, or not at all), the same with a certificate for another host name, and nginx
// speaking clear text on the port. The same cases go through HttpClient and HttpDownload.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "net/HttpDownload.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAuthority.h"

namespace zid {
namespace {

// How the client is told about the test's authority.
enum class Trust { kFile, kFolder, kNone };
enum class Peer { kLocal, kElsewhere, kClearText };

struct Case {
  const char* name;
  Peer peer;
  const char* host;  // as the address names it
  Trust trust;
  bool verified;  // the request gets through
};

const Case kCases[] = {
    {"authority trusted through SSL_CERT_FILE, address", Peer::kLocal, "127.0.0.1", Trust::kFile,
     true},
    {"authority trusted through SSL_CERT_FILE, name", Peer::kLocal, "localhost", Trust::kFile,
     true},
    {"authority trusted through SSL_CERT_DIR", Peer::kLocal, "localhost", Trust::kFolder, true},
    {"authority not trusted", Peer::kLocal, "127.0.0.1", Trust::kNone, false},
    {"certificate for another host name", Peer::kElsewhere, "127.0.0.1", Trust::kFile, false},
    {"certificate for another host name, by name", Peer::kElsewhere, "localhost", Trust::kFile,
     false},
    {"clear text on the port", Peer::kClearText, "127.0.0.1", Trust::kFile, false},
};

class Collector : public IHttpResponse {
 public:
  void OnResponse(HttpClient*, const char* data, int length) override {
    text.append(data, static_cast<size_t>(length));
  }
  std::string text;
};

class QuietDownload : public HttpDownload {
 protected:
  void OnTransfer(int, int, uint32_t, uint64_t, uint64_t, uint64_t, int) override {}
};

class Https : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(authority_.create()) << authority_.error();
    ASSERT_TRUE(authority_.issue("local", "DNS:localhost,IP:127.0.0.1")) << authority_.error();
    ASSERT_TRUE(authority_.issue("elsewhere", "DNS:elsewhere.test")) << authority_.error();
    local_.serve("five.bin", body_);
    elsewhere_.serve("five.bin", body_);
    test::writeFile(clearRoot_ / "five.bin", body_);
    ASSERT_TRUE(local_.start(authority_.serverOptions("local")));
    ASSERT_TRUE(elsewhere_.start(authority_.serverOptions("elsewhere")));
    ASSERT_TRUE(clearText_.start(clearRoot_.path()));
  }

  void trust(Trust how) {
    file_.set(how == Trust::kFile ? authority_.caFile().c_str() : nullptr);
    folder_.set(how == Trust::kFolder ? authority_.caFolder().c_str() : nullptr);
  }
  int portOf(Peer peer) const {
    return peer == Peer::kLocal       ? local_.port()
           : peer == Peer::kElsewhere ? elsewhere_.port()
                                      : clearText_.port();
  }
  std::string origin(const Case& c) const {
    return "https://" + std::string(c.host) + ":" + std::to_string(portOf(c.peer));
  }
  // What the fixture servers have read so far (nginx keeps its own log).
  std::string fixtureLogs() const { return local_.log() + elsewhere_.log(); }

  test::TestAuthority authority_;
  test::FixtureServer local_, elsewhere_;
  test::TempDir clearRoot_;
  test::NginxServer clearText_;
  test::ScopedEnv file_{"SSL_CERT_FILE", nullptr};
  test::ScopedEnv folder_{"SSL_CERT_DIR", nullptr};
  // Several TLS records long.
  const std::string body_ = test::patternBytes(100000);
};

TEST_F(Https, HttpClientTalksOnlyToAVerifiedPeer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    trust(c.trust);
    const std::string before = fixtureLogs();
    HttpClient client;
    client.SetTimeLimit(10000);
    Collector reply;
    const std::string url = origin(c) + "/five.bin";
    const int result = client.Request(url.c_str(), nullptr, 0, &reply, nullptr, nullptr, nullptr);
    if (c.verified) {
      EXPECT_EQ(0, result);
      EXPECT_TRUE(body_ == reply.text) << reply.text.size() << " bytes";
      const std::vector<std::string> requests = local_.requests();
      ASSERT_FALSE(requests.empty());
      EXPECT_NE(std::string::npos, requests.back().find("\nGET /five.bin HTTP/1.1\r\nHost: " +
                                                        origin(c).substr(8) + "\r\n"));
    } else {
      EXPECT_EQ(HttpClient::kTlsFailed, result);
      EXPECT_EQ(0u, reply.text.size());
      // Nothing went out in clear text, nor to a peer that could not be verified.
      EXPECT_EQ(before, fixtureLogs());
    }
  }
}

TEST_F(Https, HttpDownloadTalksOnlyToAVerifiedPeer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    trust(c.trust);
    const std::string before = fixtureLogs();
    test::TempDir out;
    QuietDownload download;
    ASSERT_EQ(1, download.Connect(origin(c).c_str(), "", "", 0));
    const int result = download.Download("/five.bin", "five.bin", out.path().c_str(), 1);
    if (c.verified) {
      EXPECT_EQ(HttpDownload::kComplete, result);
      EXPECT_TRUE(body_ == test::readFile(out / "five.bin"));
    } else {
      EXPECT_EQ(HttpDownload::kTlsFailed, result);
      EXPECT_FALSE(test::fileExists(out / "five.bin"));
      EXPECT_EQ(before, fixtureLogs());
    }
  }
}

TEST_F(Https, SchemeIsReadWithoutRegardToCase) {
  trust(Trust::kFile);
  const std::string origin = "HtTpS://127.0.0.1:" + std::to_string(local_.port());
  HttpClient client;
  client.SetTimeLimit(10000);
  Collector reply;
  EXPECT_EQ(0, client.Request((origin + "/five.bin").c_str(), nullptr, 0, &reply, nullptr, nullptr,
                              nullptr));
  EXPECT_TRUE(body_ == reply.text) << reply.text.size() << " bytes";
  test::TempDir out;
  QuietDownload download;
  ASSERT_EQ(1, download.Connect(origin.c_str(), "", "", 0));
  EXPECT_EQ(HttpDownload::kComplete,
            download.Download("/five.bin", "five.bin", out.path().c_str(), 1));
}

TEST_F(Https, TheFetchToolTakesHttpsAddressesAndVerifiesThem) {
  const std::string url = "https://127.0.0.1:" + std::to_string(local_.port()) + "/five.bin";
  test::TempDir out;
  const test::RunResult trusted =
      test::runProgram({ZID_BUILD_DIR "/zid-fetch", "--quiet", url, out.path()},
                       {"SSL_CERT_FILE=" + authority_.caFile()});
  EXPECT_EQ(0, trusted.exitStatus) << trusted.out << trusted.err;
  EXPECT_EQ("result 0\n", trusted.out);
  EXPECT_TRUE(body_ == test::readFile(out / "five.bin"));
  test::TempDir other;
  const test::RunResult untrusted = test::runProgram(
      {ZID_BUILD_DIR "/zid-fetch", "--quiet", url, other.path()},
      {"SSL_CERT_FILE=" + other.path() + "/none.pem", "SSL_CERT_DIR=" + other.path()});
  EXPECT_EQ(1, untrusted.exitStatus);
  EXPECT_EQ("result -5\n", untrusted.out);
  EXPECT_FALSE(test::fileExists(other / "five.bin"));
}

TEST_F(Https, ABodyCutWithoutTlsClosingIsAReceiveError) {
  // In clear text the peer closing early ends the request with 0; over TLS a cut cannot be
  // told from an attacker's, so it must not pass for the end of the reply.
  trust(Trust::kFile);
  HttpClient client;
  client.SetTimeLimit(10000);
  Collector reply;
  const std::string url =
      "https://127.0.0.1:" + std::to_string(local_.port()) + "/five.bin?drop=1000";
  EXPECT_EQ(HttpClient::kReceiveFailed,
            client.Request(url.c_str(), nullptr, 0, &reply, nullptr, nullptr, nullptr));
  EXPECT_EQ(body_.substr(0, 1000), reply.text);
}

TEST_F(Https, DownloadRedirectsFromHttpsStayOnHttps) {
  trust(Trust::kFile);
  test::FixtureServer plain;
  plain.serve("five.bin", body_);
  ASSERT_TRUE(plain.start());
  struct Redirect {
    std::string to;
    int result;
  } redirects[] = {
      {"http://127.0.0.1:" + std::to_string(plain.port()) + "/five.bin",
       HttpDownload::kRequestFailed},
      {"https://127.0.0.1:" + std::to_string(local_.port()) + "/five.bin", HttpDownload::kComplete},
  };
  for (const Redirect& r : redirects) {
    SCOPED_TRACE(r.to);
    test::TempDir out;
    QuietDownload download;
    ASSERT_EQ(1, download.Connect(("https://127.0.0.1:" + std::to_string(local_.port())).c_str(),
                                  "", "", 0));
    EXPECT_EQ(r.result, download.Download(("/five.bin?redirect=" + r.to).c_str(), "five.bin",
                                          out.path().c_str(), 1));
  }
  // The fixture logs a request as soon as it has read it: none ever reached the plain server.
  EXPECT_EQ("", plain.log());
}

// Runs |call| on a client of its own on another thread, and destroys the client once |until|
// holds (checked for at most 10 s), then waits for the call's result.
int requestStoppedBy(const std::function<int(HttpClient*)>& call,
                     const std::function<bool()>& until) {
  auto client = std::make_unique<HttpClient>();
  HttpClient* raw = client.get();
  int result = 1;
  std::thread requester([&call, &result, raw] { result = call(raw); });
  for (int i = 0; i < 500 && !until(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  client.reset();
  requester.join();
  return result;
}

TEST(HttpsHandshake, APeerThatNeverAnswersIsLeftAtTheTimeLimitOrByTheDestructor) {
  // The kernel completes the connection; nobody ever answers the client's hello.
  test::LoopbackPort silent(test::LoopbackPort::kListening);
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  Collector reply;
  HttpClient limited;
  limited.SetTimeLimit(300);
  EXPECT_EQ(HttpClient::kWaitFailed,
            limited.Request(url.c_str(), nullptr, 0, &reply, nullptr, nullptr, nullptr));

  test::LoopbackPort silentToo(test::LoopbackPort::kListening);
  const std::string urlToo = "https://127.0.0.1:" + std::to_string(silentToo.port()) + "/";
  EXPECT_EQ(HttpClient::kWaitFailed, requestStoppedBy(
                                         [&](HttpClient* client) {
                                           return client->Request(urlToo.c_str(), nullptr, 0,
                                                                  &reply, nullptr, nullptr,
                                                                  nullptr);
                                         },
                                         [&] { return silentToo.connectionPending(); }));
  EXPECT_EQ("", reply.text);
}

}  // namespace
}  // namespace zid
