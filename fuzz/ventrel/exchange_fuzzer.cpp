// The downloader's exchanges with a server on loopback: a redirect, or a
// Basic or Digest challenge, then the document; the input describes the
// answer (status, Location, challenge parameters), the credentials and the
// stored cookies. Each request the server receives is checked against a
// plain reference:
// - the first request carries each cookie, in order, as one "Cookie" line;
// - a redirect is followed to the target the URL standard's resolution
//   (written out plainly) gives the Location, and the new request carries
//   no cookie;
// - a challenge is answered once, on the same request with its cookies, by
//   "Basic" and the Base64 of "user:password" (OpenSSL's encoder), or by the
//   Digest answer computed here with OpenSSL's MD5 from the challenge as
//   the input wrote it.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../feeds/fuzz_device.h"
#include "exchange_server.h"
#include "kernel/kernel.h"
#include "net/winsock.h"
#include "ventrel/downloader.h"

namespace {

Server* g_server;
const char kDocument[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const char kStart[] = "/dir/sub/page.xml?x=1";

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned Next() { return at_ < size_ ? data_[at_++] : 0; }
  // A text of up to max pieces of the set.
  std::string Text(const char* const* set, size_t count, unsigned max) {
    std::string out;
    for (unsigned n = Next() % (max + 1); n > 0; --n) out += set[Next() % count];
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

#define PIECES(in, set, max) (in).Text(set, sizeof set / sizeof set[0], max)
const char* const kWord[] = {"a", "Z", "7", "-", "_", ".", "~", "!", "$", "'", "(", "*", "+", ";", "=", "@", "[", "|"};
const char* const kPath[] = {"a", "b1", ".", "..", "/", "-", "_", "~", "x.xml", "?", "=",
                             "&", "!",  "$", "(",  "'", ":", "@", ";", "+",     ",", "*"};
// Quoted challenge values may hold blanks and commas inside, never at an end.
const char* const kValue[] = {"a", "Z", "7", "-", " ", ",", "=", ":", ";", "/", "@", "+"};

std::vector<std::string> Lines(const std::string& head) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> HeaderValues(const std::string& head, const std::string& name) {
  std::vector<std::string> values;
  for (const std::string& line : Lines(head))
    if (line.compare(0, name.size() + 2, name + ": ") == 0) values.push_back(line.substr(name.size() + 2));
  return values;
}

std::string Target(const std::string& head) {
  size_t a = head.find(' '), b = head.find(' ', a + 1);
  return a == std::string::npos || b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
}

std::string Md5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < n; ++i) {
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  out.resize(size_t(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzdev::MakeDeviceRoot("exchange");
  WSADATA data;
  WSAStartup(0x0101, &data);
  g_server = new Server;
  if (!g_server->Start()) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const unsigned mode = in.Next() % 3;  // a redirect, a Basic or a Digest challenge
  CDownloader dl;
  dl.SetTimeout(3000);
  std::vector<std::string> cookies;
  for (unsigned n = in.Next() % 3; n > 0; --n) {
    cookies.push_back(PIECES(in, kWord, 8) + "=" + PIECES(in, kWord, 8));
    dl.AddCookie(CString(qk::FromUtf8(cookies.back())));
  }
  const std::string authority = "127.0.0.1:" + std::to_string(g_server->port());
  const std::string start = "http://" + authority + kStart;
  std::string first, expectedTarget, expectedAuthorization;
  if (mode == 0) {
    static const char* const kStatus[] = {"301", "302", "303", "307"};
    const unsigned kind = in.Next();
    std::string location = PIECES(in, kPath, 12);
    static const char* const kBefore[] = {"/", "/", "?", ""};  // absolute, from the root, a query, relative
    location = (kind % 4 == 0 ? "http://" + authority : std::string()) + kBefore[kind % 4] + location;
    // No Location, or one that names another host ("//host"): nothing to
    // follow on this server.
    if (location.empty() || location.compare(0, 2, "//") == 0) return 0;
    first = std::string("HTTP/1.1 ") + kStatus[kind / 4 % 4] + " Moved\r\nLocation: " + location +
            "\r\nContent-Length: 0\r\n\r\n";
    expectedTarget = Resolved(start, location);
    if (expectedTarget.empty()) return 0;
  } else {
    const std::string user = PIECES(in, kWord, 8), password = PIECES(in, kValue, 8);
    const std::string realm = "r" + PIECES(in, kValue, 8) + "r";
    dl.SetCredentials(CString(qk::FromUtf8(user)), CString(qk::FromUtf8(password)));
    std::string challenge;
    if (mode == 1) {
      challenge = "Basic realm=\"" + realm + "\"";
      expectedAuthorization = "Basic " + Base64(user + ":" + password);
    } else {
      static const char* const kQop[] = {"", "auth", "auth-int", "auth,auth-int", "auth-int, auth"};
      const std::string nonce = "n" + PIECES(in, kWord, 12), opaque = (in.Next() & 1) ? "o" + PIECES(in, kWord, 6) : "";
      const std::string offered = kQop[in.Next() % 5];
      const bool session = in.Next() & 1;
      challenge = "Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\"";
      if (!opaque.empty()) challenge += ", opaque=\"" + opaque + "\"";
      if (!offered.empty()) challenge += ", qop=\"" + offered + "\"";
      if (session) challenge += ", algorithm=MD5-sess";
      // The first of "auth" and "auth-int" that the list names.
      std::string qop;
      if (!offered.empty()) qop = offered.compare(0, 5, "auth-") == 0 ? "auth-int" : "auth";
      const std::string cnonce = DIGEST_CNONCE, nc = "00000001";
      std::string ha1 = Md5(user + ":" + realm + ":" + password);
      if (session) ha1 = Md5(ha1 + ":" + nonce + ":" + cnonce);
      const std::string ha2 = Md5(std::string("GET:") + kStart + (qop == "auth-int" ? ":" + Md5("") : ""));
      const std::string response = qop.empty()
                                       ? Md5(ha1 + ":" + nonce + ":" + ha2)
                                       : Md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
      expectedAuthorization = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                              "\", uri=\"" + kStart + "\", response=\"" + response + "\"";
      if (!opaque.empty()) expectedAuthorization += ", opaque=\"" + opaque + "\"";
      if (!qop.empty()) expectedAuthorization += ", qop=" + qop + ", cnonce=\"" + cnonce + "\", nc=" + nc;
    }
    first = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + challenge + "\r\nContent-Length: 0\r\n\r\n";
    expectedTarget = kStart;
  }
  g_server->Script({first, kDocument});
  CString url(qk::FromUtf8(start));
  const BOOL ok = dl.SaveHttpObject(url, u"exchange.xml", 0);
  const std::vector<std::string> seen = g_server->Requests();
  auto fail = [&](const char* what, const std::string& expected) {
    fprintf(stderr, "%s (expected: %s)\nanswer:\n%s\n", what, expected.c_str(), first.c_str());
    for (const std::string& request : seen) fprintf(stderr, "request:\n%s", request.c_str());
    abort();
  };
  if (seen.size() != 2 || Target(seen[0]) != kStart) fail("not one request and one follow-up", kStart);
  std::string sent;
  for (const std::string& c : cookies) sent += "Cookie: " + c + "\n";
  if (HeaderValues(seen[0], "Cookie") != cookies) fail("the cookies not sent as stored", sent);
  if (Target(seen[1]) != expectedTarget) fail("the follow-up asked for another target", expectedTarget);
  if (mode == 0) {
    if (!HeaderValues(seen[1], "Cookie").empty()) fail("a cookie went along with a redirect", "none");
  } else {
    if (HeaderValues(seen[1], "Cookie") != cookies) fail("the answered request lost its cookies", sent);
    if (HeaderValues(seen[1], "Authorization") != std::vector<std::string>{expectedAuthorization})
      fail("another answer to the challenge", expectedAuthorization);
  }
  if (!ok || dl.GetLastStatus() != 200) fail("the document after the exchange was not stored", kDocument);
  return 0;
}
