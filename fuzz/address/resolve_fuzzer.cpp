// Feeds a page address and a picture reference (UTF-8, split at the first
// line end) to the resolution of picture addresses, and compares libcurl's
// answer with a plain resolver written here from RFC 3986 sections
// 5.2.2 to 5.2.4 (the non-strict reading: a reference with the base's own
// scheme is relative) and the few steps the WHATWG rules add for http and
// https: a run of slashes opening a reference, or following another web
// scheme, starts its host; an escaped "." in a segment is a "."; an empty
// path with a host is "/"; the host in lower case. libcurl 7.88 drops an
// empty query or fragment ("?" or "#" with nothing after it), and so does
// the reference.
//
// Only pages with an http or https scheme and a plain host (letters,
// digits, "-" and "." labels, no port or user) are compared, and only
// references made of the characters below; hosts of references are held
// to the same rule. Every other input must merely not crash.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "kernel/wstring.h"
#include "net/urlfuncs.h"
#include "../support/rfc3986.h"

namespace {

[[noreturn]] void Fail(const std::string& base, const std::string& ref, const std::string& got,
                       const std::string& want) {
  fprintf(stderr, "resolution differs: base '%s' reference '%s': got '%s', the reference says '%s'\n", base.c_str(),
          ref.c_str(), got.c_str(), want.c_str());
  abort();
}

struct Uri {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

// RFC 3986 appendix B, without a regular expression.
Uri Split(const std::string& s) {
  Uri u;
  size_t i = 0;
  size_t colon = s.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && s[colon] == ':') {
    u.scheme = s.substr(0, colon);
    i = colon + 1;
  }
  if (s.compare(i, 2, "//") == 0) {
    size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string::npos) end = s.size();
    u.authority = s.substr(i + 2, end - i - 2);
    i = end;
  }
  size_t end = s.find_first_of("?#", i);
  if (end == std::string::npos) end = s.size();
  u.path = s.substr(i, end - i);
  i = end;
  if (i < s.size() && s[i] == '?') {
    end = s.find('#', i);
    if (end == std::string::npos) end = s.size();
    u.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == '#') u.fragment = s.substr(i + 1);
  return u;
}

// RFC 3986 5.2.3.
std::string Merge(const Uri& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  size_t slash = base.path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

bool PlainHost(const std::string& host) {
  if (host.empty() || host[0] == '.' || host[0] == '-') return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  // A last label of digits is an IPv4 address to the rules: not compared.
  std::string last = host.substr(host.rfind('.', host.size() - 2) == std::string::npos
                                     ? 0
                                     : host.rfind('.', host.size() - 2) + 1);
  if (!last.empty() && last.back() == '.') last.pop_back();
  return !last.empty() && !(last[0] >= '0' && last[0] <= '9');
}

// An escaped "." ("%2e", "%2E") in a segment that is only dots.
std::string DotsPlain(const std::string& path) {
  std::string out;
  for (size_t from = 0;;) {
    size_t slash = path.find('/', from);
    std::string seg = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    std::string plain;
    for (size_t i = 0; i < seg.size(); ++i) {
      if (seg[i] == '%' && i + 2 < seg.size() && seg[i + 1] == '2' && (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
        plain += '.';
        i += 2;
      } else {
        plain += seg[i];
      }
    }
    out += (plain == "." || plain == "..") ? plain : seg;
    if (slash == std::string::npos) break;
    out += '/';
    from = slash + 1;
  }
  return out;
}

// Escapes with upper-case digits.
std::string Upper(std::string s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      s[i + 1] = static_cast<char>(toupper(s[i + 1]));
      s[i + 2] = static_cast<char>(toupper(s[i + 2]));
      i += 2;
    }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(c));
  return s;
}

// The resolved address, or nothing when the inputs are outside what the
// reference compares.
std::optional<std::string> Reference(const std::string& baseText, std::string ref) {
  Uri base = Split(baseText);
  if (!base.scheme || !base.authority || !PlainHost(*base.authority)) return std::nullopt;
  const std::string scheme = Lower(*base.scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  base.fragment.reset();
  // The page's own address is read by the same rules first.
  base.path = fuzzref::RemoveDotSegments(DotsPlain(base.path));
  // The WHATWG steps before RFC 3986 resolution.
  size_t colon = ref.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && ref[colon] == ':') {
    std::string refScheme = Lower(ref.substr(0, colon));
    for (char c : refScheme)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    if (!isalpha(static_cast<unsigned char>(refScheme[0]))) return std::nullopt;
    if (refScheme != "http" && refScheme != "https") return std::nullopt;
    std::string rest = ref.substr(colon + 1);
    if (refScheme == scheme) {
      size_t first = rest.find_first_of(":/?#");
      ref = (first != std::string::npos && rest[first] == ':' ? "./" : "") + rest;
    } else {
      size_t host = rest.find_first_not_of('/');
      ref = refScheme + "://" + (host == std::string::npos ? std::string() : rest.substr(host));
    }
  }
  if (ref.compare(0, 2, "//") == 0) ref.erase(2, ref.find_first_not_of('/') == std::string::npos
                                                      ? ref.size() - 2
                                                      : ref.find_first_not_of('/') - 2);
  Uri r = Split(ref);
  if (r.authority && !PlainHost(*r.authority)) return std::nullopt;
  r.path = DotsPlain(r.path);
  // RFC 3986 5.2.2, non-strict.
  if (r.scheme && Lower(*r.scheme) == scheme && !r.authority) r.scheme.reset();
  Uri t;
  if (r.scheme) {
    t = r;
    t.scheme = Lower(*r.scheme);
    t.path = fuzzref::RemoveDotSegments(r.path);
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = fuzzref::RemoveDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = base.path;
        t.query = r.query ? r.query : base.query;
      } else {
        if (r.path[0] == '/') {
          t.path = fuzzref::RemoveDotSegments(r.path);
        } else {
          t.path = fuzzref::RemoveDotSegments(Merge(base, r.path));
        }
        t.query = r.query;
      }
      t.authority = base.authority;
    }
    t.scheme = scheme;
  }
  t.fragment = r.fragment;
  // RFC 3986 5.3, with the WHATWG form of a web address.
  if (t.path.empty() || t.path[0] != '/') t.path = "/" + t.path;
  std::string out = *t.scheme + "://" + Lower(*t.authority) + Upper(t.path);
  if (t.query && !t.query->empty()) {
    // The query of a web address escapes "'".
    std::string query;
    for (char c : Upper(*t.query)) query += c == '\'' ? std::string("%27") : std::string(1, c);
    out += "?" + query;
  }
  if (t.fragment && !t.fragment->empty()) out += "#" + Upper(*t.fragment);
  return out;
}

// Characters compared: what needs no escaping, and the delimiters.
bool Compared(const std::string& s) {
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || std::string("-._~:/?#@!$&'()*+,;=%").find(c) != std::string::npos))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string base = input.substr(0, line);
  const std::string ref = line == std::string::npos ? std::string() : input.substr(line + 1);
  const std::u16string got16 = ResolveInternetAddress(qk::FromUtf8(base), qk::FromUtf8(ref));
  if (!Compared(base) || !Compared(ref)) return 0;
  std::optional<std::string> want = Reference(base, ref);
  if (!want) return 0;
  const std::string got = qk::ToUtf8(got16);
  if (got != *want) Fail(base, ref, got, *want);
  return 0;
}
