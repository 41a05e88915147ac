#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// A certificate authority of the test's own, made with the openssl command in a folder that
// goes with the object, and the server certificates it signs. A client trusts it through
// SSL_CERT_FILE (caFile()) or SSL_CERT_DIR (caFolder()); no system store knows it.
class TestAuthority {
 public:
  // Makes the authority's key and certificate (P-256 keys: quick to make). False, with the
  // reason in error(), when openssl failed.
  bool create() {
    writeFile(dir_ / "openssl.cnf",
              "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = zid test authority\n"
              "[authority]\nbasicConstraints = critical,CA:TRUE\n"
              "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n");
    if (!openssl({"req", "-x509", "-config", dir_ / "openssl.cnf", "-extensions", "authority",
                  "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                  "2", "-keyout", dir_ / "ca.key", "-out", caFile()})) {
      return false;
    }
    // The folder form: the certificate under its subject hash, as OpenSSL looks it up.
    const RunResult hash = runProgram({"openssl", "x509", "-hash", "-noout", "-in", caFile()});
    if (hash.exitStatus != 0 || hash.out.size() < 8) return fail(hash);
    mkdir(caFolder().c_str(), 0700);
    writeFile(caFolder() + "/" + hash.out.substr(0, 8) + ".0", readFile(caFile()));
    return true;
  }

  // Issues a key and certificate called |name| for the subject alternative names |altNames|
  // ("DNS:localhost,IP:127.0.0.1"), signed by the authority. False when openssl failed.
  bool issue(const std::string& name, const std::string& altNames) {
    const std::string extensions = dir_ / (name + ".ext");
    writeFile(extensions,
              "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
              "subjectAltName = " +
                  altNames + "\n");
    return openssl({"req", "-new", "-config", dir_ / "openssl.cnf", "-subj", "/CN=" + name,
                    "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", keyFile(name), "-out", dir_ / (name + ".csr")}) &&
           openssl({"x509", "-req", "-in", dir_ / (name + ".csr"), "-CA", caFile(), "-CAkey",
                    dir_ / "ca.key", "-set_serial", std::to_string(++serial_), "-days", "2",
                    "-extfile", extensions, "-out", certFile(name)});
  }

  // The authority's certificate (PEM), and a folder holding it the way SSL_CERT_DIR wants.
  std::string caFile() const { return dir_ / "ca.pem"; }
  std::string caFolder() const { return dir_ / "trusted"; }
  std::string certFile(const std::string& name) const { return dir_ / (name + ".pem"); }
  std::string keyFile(const std::string& name) const { return dir_ / (name + ".key"); }
  // The options that make a fixture server of tools/ serve with |name|'s certificate.
  std::vector<std::string> serverOptions(const std::string& name) const {
    return {"--cert", certFile(name), "--key", keyFile(name)};
  }
  const std::string& error() const { return error_; }

 private:
  bool openssl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    const RunResult run = runProgram(arguments);
    return run.exitStatus == 0 || fail(run);
  }
  bool fail(const RunResult& run) {
    error_ = run.err.empty() ? run.out : run.err;
    return false;
  }

  TempDir dir_;
  int serial_ = 0;
  std::string error_;
};

}  // namespace test
}  // namespace zid
