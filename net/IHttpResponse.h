#pragma once

namespace zid {

class HttpClient;

// Receives the reply of an HttpClient request, piece by piece, on the requesting thread.
// |data| is not NUL-terminated: |length| counts the bytes, and a piece may be empty.
// The pointer is valid only during the call. No virtual destructor: nobody deletes an
// implementation through this interface.
class IHttpResponse {
 public:
  virtual void OnResponse(HttpClient* client, const char* data, int length) = 0;

 protected:
  ~IHttpResponse() = default;
};

}  // namespace zid
