/*
 * Turns on libcurl's peer and host checks for a handle and picks its authority file and folder,
 * each from its environment variable when that is set, else libcurl's built-in one.
 */
#include "platform/inet/TrustStore.h"

#include <curl/curl.h>
#include <stdlib.h>

namespace zid {

void TrustStore::applyTo(void* easy) {
  CURL* handle = static_cast<CURL*>(easy);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  char* builtInFile = nullptr;
  char* builtInFolder = nullptr;
  // Read back before anything is set, so an unset variable brings these places back on a reused
  // handle.
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &builtInFile);
  curl_easy_getinfo(handle, CURLINFO_CAPATH, &builtInFolder);
  const char* file = getenv("SSL_CERT_FILE");
  const char* folder = getenv("SSL_CERT_DIR");
  curl_easy_setopt(handle, CURLOPT_CAINFO, file ? file : builtInFile);
  curl_easy_setopt(handle, CURLOPT_CAPATH, folder ? folder : builtInFolder);
}

}  // namespace zid
