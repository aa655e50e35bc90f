// The sync service's login reply, read as the client reads it (its bytes
// as reply text, then the session id taken from it), against a plain
// reading of the bytes: lines end at each line feed (the last one needs
// none), one carriage return before it is no part of the line, and the
// value of the last line whose key (the text before its first "=") is
// "SID" is the session id. The id must go back to the service byte for
// byte, and so must the whole reply text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ventrel/httpconn.h"
#include "ventrel/sync.h"

namespace {

std::string PlainSid(const std::string& reply) {
  std::string sid;
  size_t start = 0;
  while (start < reply.size()) {
    size_t lf = reply.find('\n', start);
    std::string line = reply.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, eq, "SID") == 0) sid = line.substr(eq + 1);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return sid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const CString reply = TextOfBytes(bytes);
  if (WireBytes(reply) != bytes) abort();  // the reply text lost or changed bytes
  const CString sid = CVentrelSync::SidOfLoginReply(reply);
  if (WireBytes(sid) != PlainSid(bytes)) abort();  // another session id than the reply's
  return 0;
}
