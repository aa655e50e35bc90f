// URL canonicalisation and cracking.
#include "net/urlfuncs.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/module.h"
#include "kernel/wstring.h"

namespace {

using U16 = std::u16string;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct SchemeInfo {
  const char16_t* name;
  INTERNET_SCHEME scheme;
  INTERNET_PORT port;
  bool hierarchical;
};

const SchemeInfo kSchemes[] = {
    {u"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT, true},
    {u"gopher", INTERNET_SCHEME_GOPHER, INTERNET_DEFAULT_GOPHER_PORT, true},
    {u"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT, true},
    {u"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT, true},
    {u"file", INTERNET_SCHEME_FILE, 0, true},
    {u"news", INTERNET_SCHEME_NEWS, 0, false},
    {u"mailto", INTERNET_SCHEME_MAILTO, 0, false},
    {u"socks", INTERNET_SCHEME_SOCKS, INTERNET_DEFAULT_SOCKS_PORT, true},
};

const SchemeInfo* FindScheme(const U16& lowerName) {
  for (const SchemeInfo& s : kSchemes) {
    if (lowerName == s.name) return &s;
  }
  return nullptr;
}

// Length of the scheme before ":" (letters, digits, "+", "-", "."; a letter
// first), or 0 when the text does not start with a scheme.
size_t SchemeLength(std::u16string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return 0;
  size_t i = 1;
  while (i < url.size() && (IsAlpha(url[i]) || IsDigit(url[i]) || url[i] == u'+' || url[i] == u'-' || url[i] == u'.'))
    ++i;
  if (i >= url.size() || url[i] != u':' || i > INTERNET_MAX_SCHEME_LENGTH) return 0;
  return i;
}

bool IsUnsafe(char16_t c, bool spacesOnly) {
  if (spacesOnly) return c == u' ';
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case u'"': case u'<': case u'>': case u'\\': case u'^': case u'`': case u'{': case u'|': case u'}':
      return true;
    default:
      return false;
  }
}

void AppendEscaped(U16& out, unsigned value) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  out += u'%';
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

// Escapes one UTF-16 unit (or a surrogate pair) as UTF-8 percent escapes.
size_t EscapeAt(const U16& in, size_t i, U16& out) {
  uint32_t cp = in[i];
  size_t used = 1;
  if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
    used = 2;
  }
  unsigned char b[4];
  int n;
  if (cp < 0x80) {
    b[0] = static_cast<unsigned char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
    b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
    n = 3;
  } else {
    b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3f));
    b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
    b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
    n = 4;
  }
  for (int k = 0; k < n; ++k) AppendEscaped(out, b[k]);
  return used;
}

// RFC 3986 removal of dot segments from an absolute path.
U16 RemoveDotSegments(const U16& path) {
  std::vector<U16> segs;
  size_t i = 1;  // path starts with "/"
  bool trailingSlash = false;
  while (i <= path.size()) {
    size_t j = path.find(u'/', i);
    if (j == U16::npos) j = path.size();
    U16 seg = path.substr(i, j - i);
    bool last = j >= path.size();
    if (seg == u".") {
      trailingSlash = last;
    } else if (seg == u"..") {
      if (!segs.empty()) segs.pop_back();
      trailingSlash = last;
    } else {
      segs.push_back(seg);
      trailingSlash = false;
    }
    i = j + 1;
  }
  U16 out;
  for (const U16& s : segs) {
    out += u'/';
    out += s;
  }
  if (trailingSlash || out.empty()) out += u'/';
  return out;
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags) {
  if (!url || !length) return Fail(ERROR_INVALID_PARAMETER);
  U16 in(url);
  // Leading and trailing blanks and controls are not part of a URL.
  size_t b = 0, e = in.size();
  while (b < e && in[b] <= 0x20) ++b;
  while (e > b && in[e - 1] <= 0x20) --e;
  in = in.substr(b, e - b);

  size_t schemeLen = SchemeLength(in);
  if (schemeLen == 0) return Fail(ERROR_INTERNET_INVALID_URL);
  U16 scheme;
  for (size_t i = 0; i < schemeLen; ++i) scheme += Lower(in[i]);
  const SchemeInfo* info = FindScheme(scheme);

  U16 out;
  bool noEncode = (flags & ICU_NO_ENCODE) != 0;
  bool spacesOnly = (flags & ICU_ENCODE_SPACES_ONLY) != 0;
  if (!info || !info->hierarchical) {
    out = scheme + in.substr(schemeLen);
  } else {
    size_t pos = schemeLen + 1;
    if (in.compare(pos, 2, u"//") != 0) return Fail(ERROR_INTERNET_INVALID_URL);
    pos += 2;
    size_t authEnd = in.find_first_of(u"/?#", pos);
    if (authEnd == U16::npos) authEnd = in.size();
    U16 authority = in.substr(pos, authEnd - pos);
    // Lower-case the host, not the user information.
    size_t at = authority.rfind(u'@');
    size_t hostStart = at == U16::npos ? 0 : at + 1;
    for (size_t i = hostStart; i < authority.size(); ++i) authority[i] = Lower(authority[i]);

    size_t pathEnd = in.find_first_of(u"?#", authEnd);
    if (pathEnd == U16::npos) pathEnd = in.size();
    U16 path = in.substr(authEnd, pathEnd - authEnd);
    if (path.empty()) path = u"/";
    if (!(flags & ICU_NO_META)) path = RemoveDotSegments(path);
    U16 rest = in.substr(pathEnd);

    out = scheme + u"://" + authority;
    auto escapeInto = [&](const U16& part) {
      for (size_t i = 0; i < part.size();) {
        if (!noEncode && IsUnsafe(part[i], spacesOnly)) {
          i += EscapeAt(part, i, out);
        } else {
          out += part[i++];
        }
      }
    };
    escapeInto(path);
    if (flags & ICU_BROWSER_MODE) {
      out += rest;
    } else {
      size_t hash = rest.find(u'#');
      escapeInto(rest.substr(0, hash));
      if (hash != U16::npos) out += rest.substr(hash);
    }
  }

  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (!buffer || *length < needed) {
    *length = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, out.c_str(), needed * sizeof(char16_t));
  *length = needed - 1;
  return TRUE;
}

namespace {

bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

int HexValue(char16_t c) { return IsDigit(c) ? c - u'0' : (Lower(c) - u'a' + 10); }

// Blanks, C0 and C1 controls and DEL.
bool IsControl(char16_t c) { return c <= 0x20 || (c >= 0x7f && c <= 0x9f); }

bool IsUnreserved(char16_t c) {
  return IsAlpha(c) || IsDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool IsSubDelim(char16_t c) {
  switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'*': case u'+': case u',':
    case u';': case u'=':
      return true;
    default:
      return false;
  }
}

// A character a host name may hold as it stands (escapes aside).
bool IsNameChar(char16_t c) { return IsUnreserved(c) || IsSubDelim(c) || c > 0x9f; }

// "%XX" at i.
bool IsEscapeAt(std::u16string_view s, size_t i) {
  return i + 2 < s.size() && s[i] == u'%' && IsHex(s[i + 1]) && IsHex(s[i + 2]);
}

// A host name: name characters and escapes of them (an escaped byte above
// the ASCII range is part of a character beyond it).
bool IsHostName(std::u16string_view host) {
  for (size_t i = 0; i < host.size();) {
    if (host[i] == u'%') {
      if (!IsEscapeAt(host, i)) return false;
      int byte = HexValue(host[i + 1]) * 16 + HexValue(host[i + 2]);
      if (byte < 0x80 && !IsNameChar(static_cast<char16_t>(byte))) return false;
      i += 3;
      continue;
    }
    if (!IsNameChar(host[i])) return false;
    ++i;
  }
  return true;
}

// An IPv6 address, with an optional zone "%25<name>" after it.
bool IsIpv6Literal(std::u16string_view host) {
  size_t zone = host.find(u'%');
  std::u16string_view address = host.substr(0, zone);
  if (address.empty() || address.size() > 45) return false;
  char ascii[46];
  for (size_t i = 0; i < address.size(); ++i) {
    char16_t c = address[i];
    if (!(IsHex(c) || c == u':' || c == u'.')) return false;
    ascii[i] = static_cast<char>(c);
  }
  ascii[address.size()] = 0;
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, ascii, bytes) != 1) return false;
  if (zone == std::u16string_view::npos) return true;
  std::u16string_view name = host.substr(zone);
  if (name.size() <= 3 || name.substr(0, 3) != u"%25") return false;
  for (size_t i = 3; i < name.size();) {
    if (name[i] == u'%') {
      if (!IsEscapeAt(name, i)) return false;
      i += 3;
    } else if (IsUnreserved(name[i])) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// User information: printable, no brackets or backslash, escapes whole.
bool IsUserInfo(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsControl(c) || c == u'[' || c == u']' || c == u'\\') return false;
    if (c == u'%' && !IsEscapeAt(s, i)) return false;
  }
  return true;
}

bool NeedsHost(INTERNET_SCHEME scheme) {
  return scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS || scheme == INTERNET_SCHEME_FTP ||
         scheme == INTERNET_SCHEME_GOPHER;
}

}  // namespace

bool ParseInternetAddress(std::u16string_view in, InternetAddress& a) {
  a = InternetAddress();
  size_t schemeLen = SchemeLength(in);
  if (schemeLen == 0) return false;
  a.scheme = in.substr(0, schemeLen);
  U16 lower;
  for (char16_t ch : a.scheme) lower += Lower(ch);
  const SchemeInfo* info = FindScheme(lower);
  a.nScheme = info ? info->scheme : INTERNET_SCHEME_UNKNOWN;
  a.port = info ? info->port : 0;
  size_t pos = schemeLen + 1;
  // Empty parts point at the place where they would stand.
  a.user = a.password = a.host = a.portText = in.substr(pos, 0);
  a.hasAuthority = in.substr(pos, 2) == u"//";
  if (a.hasAuthority) {
    pos += 2;
    size_t authEnd = in.find_first_of(u"/?#", pos);
    if (authEnd == std::u16string_view::npos) authEnd = in.size();
    std::u16string_view authority = in.substr(pos, authEnd - pos);
    a.user = a.password = a.host = a.portText = in.substr(pos, 0);
    size_t at = authority.rfind(u'@');
    size_t hostStart = 0;
    if (at != std::u16string_view::npos) {
      std::u16string_view info = authority.substr(0, at);
      if (!IsUserInfo(info)) return false;
      a.hasUserInfo = true;
      size_t colon = info.find(u':');
      a.user = info.substr(0, colon);
      if (colon != std::u16string_view::npos) {
        a.hasPassword = true;
        a.password = info.substr(colon + 1);
      }
      hostStart = at + 1;
    }
    std::u16string_view hostPort = authority.substr(hostStart);
    size_t portAt;
    if (!hostPort.empty() && hostPort[0] == u'[') {
      size_t close = hostPort.find(u']');
      if (close == std::u16string_view::npos) return false;
      a.ipLiteral = true;
      a.host = hostPort.substr(1, close - 1);
      if (!IsIpv6Literal(a.host)) return false;
      portAt = close + 1;
      if (portAt < hostPort.size() && hostPort[portAt] != u':') return false;
    } else {
      portAt = hostPort.find(u':');
      if (portAt == std::u16string_view::npos) portAt = hostPort.size();
      a.host = hostPort.substr(0, portAt);
      if (!IsHostName(a.host)) return false;
    }
    if (portAt < hostPort.size()) {
      a.hasPort = true;
      a.portText = hostPort.substr(portAt + 1);
      if (!a.portText.empty()) {
        uint32_t value = 0;
        for (char16_t ch : a.portText) {
          if (!IsDigit(ch)) return false;
          value = value * 10 + (ch - u'0');
          if (value > INTERNET_MAX_PORT_NUMBER_VALUE) return false;
        }
        // Port 0 is no port a connection can be made to.
        if (value == 0) return false;
        a.port = static_cast<INTERNET_PORT>(value);
      }
    } else {
      a.portText = hostPort.substr(hostPort.size(), 0);
    }
    pos = authEnd;
  }
  if (NeedsHost(a.nScheme) && (!a.hasAuthority || a.host.empty())) return false;
  size_t extraStart = in.find_first_of(u"?#", pos);
  if (extraStart == std::u16string_view::npos) extraStart = in.size();
  a.path = in.substr(pos, extraStart - pos);
  a.extra = in.substr(extraStart);
  return true;
}

std::u16string AssembleInternetAddress(const InternetAddress& a) {
  U16 out(a.scheme);
  out += u':';
  if (a.hasAuthority) {
    out += u"//";
    if (a.hasUserInfo) {
      out += a.user;
      if (a.hasPassword) {
        out += u':';
        out += a.password;
      }
      out += u'@';
    }
    if (a.ipLiteral) out += u'[';
    out += a.host;
    if (a.ipLiteral) out += u']';
    if (a.hasPort) {
      out += u':';
      out += a.portText;
    }
  }
  out += a.path;
  out += a.extra;
  return out;
}

namespace {

// The schemes whose addresses the browser rules read as host and path
// ("special"): a "\" is a "/", the path is never empty, the host is a
// domain or an IP address.
bool IsSpecial(INTERNET_SCHEME scheme) {
  return scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS || scheme == INTERNET_SCHEME_FTP;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, as a browser sends it.
std::string Utf8(std::u16string_view text) {
  U16 clean(text);
  for (size_t i = 0; i < clean.size(); ++i) {
    const bool high = clean[i] >= 0xD800 && clean[i] <= 0xDBFF;
    if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || (clean[i] >= 0xDC00 && clean[i] <= 0xDFFF)) {
      clean[i] = 0xFFFD;
    }
  }
  return qk::ToUtf8(clean);
}

U16 Ascii(std::string_view text) { return U16(text.begin(), text.end()); }

U16 Lowered(std::u16string_view text) {
  U16 out;
  for (char16_t c : text) out += Lower(c);
  return out;
}

// libidn2's look-up conversion, opened on the first host beyond ASCII (an
// all-ASCII host, nearly every one, needs only lower case).
using Idn2Lookup = int (*)(const uint8_t*, uint8_t**, int);
Idn2Lookup IdnLookup() {
  static const Idn2Lookup call = []() -> Idn2Lookup {
    void* lib = qk::OpenSystemLibrary({"libidn2.so.0", "libidn2.so"});
    Idn2Lookup fn = nullptr;
    return lib && qk::ResolveCall(lib, "idn2_lookup_u8", &fn) ? fn : nullptr;
  }();
  return call;
}

// Whether the browser rules read a host as an IPv4 address: its last
// label (a final "." aside) is decimal digits, or "0x" and hex digits.
bool EndsInNumber(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  const std::string last = host.substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
  if (last.size() >= 2 && last[0] == '0' && last[1] == 'x')
    return last.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
  return !last.empty() && last.find_first_not_of("0123456789") == std::string::npos;
}

// Such a host ("0x7f.1", "2130706433", "127.0.0.1.") in dotted decimal;
// nothing when it is no valid address. inet_aton reads one to four parts,
// each decimal, octal ("0" first) or hexadecimal ("0x" first), as the
// rules do; an empty "0x" is 0 to them.
std::optional<std::string> Ipv4Host(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  std::string parts;
  for (size_t from = 0;;) {
    size_t dot = host.find('.', from);
    std::string part = host.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    parts += part == "0x" ? "0" : part;
    if (dot == std::string::npos) break;
    parts += '.';
    from = dot + 1;
  }
  in_addr address;
  char text[INET_ADDRSTRLEN];
  if (parts.find_first_not_of("0123456789abcdefx.") != std::string::npos || inet_aton(parts.c_str(), &address) == 0 ||
      !inet_ntop(AF_INET, &address, text, sizeof text))
    return std::nullopt;
  return std::string(text);
}

// A special scheme's host (not an IPv6 literal) as the browser rules write
// it: escapes decoded, then an IPv4 address in dotted decimal, an ASCII
// name in lower case, a name beyond ASCII through IDNA (UTS 46,
// non-transitional) as "xn--" labels. Nothing when the host is none of
// these (bytes that are no UTF-8, a name IDNA refuses, a bad number).
std::optional<std::string> NormalHost(std::u16string_view host) {
  const std::string written = Utf8(host);
  std::string bytes;
  bool ascii = true;
  for (size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    if (c == '%' && i + 2 < written.size() && std::isxdigit(static_cast<unsigned char>(written[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(written[i + 2]))) {
      c = static_cast<char>(HexValue(written[i + 1]) * 16 + HexValue(written[i + 2]));
      i += 2;
    }
    bytes += c;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  std::string name;
  if (ascii) {
    for (char c : bytes) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  } else {
    // (A NUL would end the name IDNA is given, and two hosts became one.)
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    Idn2Lookup lookup = IdnLookup();
    uint8_t* out = nullptr;
    if (!lookup ||
        lookup(reinterpret_cast<const uint8_t*>(bytes.c_str()), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
      return std::nullopt;
    name = reinterpret_cast<const char*>(out);
    std::free(out);
  }
  // Code points no host may hold (controls, blanks and delimiters).
  if (name.empty()) return std::nullopt;
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || std::strchr("#%/:<>?@[\\]^|", c)) return std::nullopt;
  if (EndsInNumber(name)) return Ipv4Host(name);
  return name;
}

// An IPv6 literal in the one form inet_ntop writes (lower case, the
// longest run of zeros shortened); a zone in lower case, as the whole host
// always was.
U16 NormalIpv6(std::u16string_view host) {
  size_t zone = host.find(u'%');
  std::string address = Utf8(host.substr(0, zone));
  unsigned char bytes[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, address.c_str(), bytes) != 1 || !inet_ntop(AF_INET6, bytes, text, sizeof text))
    return U16(host);
  return Ascii(text) + Lowered(zone == std::u16string_view::npos ? std::u16string_view() : host.substr(zone));
}

// Escapes what the browser rules escape in a part of an address (blanks,
// controls and every character beyond ASCII as UTF-8, and the ASCII
// characters of extra), and writes the hexadecimal digits of every escape
// in upper case (RFC 3986 holds "%c3" and "%C3" to be one octet). An
// escape is never decoded: "%2F" is not "/".
U16 EscapedPart(std::u16string_view part, std::u16string_view extra) {
  U16 out;
  for (size_t i = 0; i < part.size(); ++i) {
    char16_t c = part[i];
    if (c == u'%' && IsEscapeAt(part, i)) {
      out += u'%';
      out += static_cast<char16_t>(part[i + 1] >= u'a' ? part[i + 1] - 32 : part[i + 1]);
      out += static_cast<char16_t>(part[i + 2] >= u'a' ? part[i + 2] - 32 : part[i + 2]);
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f || extra.find(c) != std::u16string_view::npos) {
      size_t n = (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size()) ? 2 : 1;
      for (unsigned char b : Utf8(part.substr(i, n))) AppendEscaped(out, b);
      i += n - 1;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsDotSegment(std::u16string_view s, int dots) {
  U16 lower;
  for (char16_t c : s) lower += Lower(c);
  if (dots == 1) return lower == u"." || lower == u"%2e";
  return lower == u".." || lower == u".%2e" || lower == u"%2e." || lower == u"%2e%2e";
}

// The path of a special address as the browser rules read it: "\" is "/",
// an empty path is "/", the segments "." and ".." (also escaped as "%2e")
// are taken out, and a last one of them leaves the path ending in "/".
U16 NormalPath(std::u16string_view path) {
  U16 p(path);
  for (char16_t& c : p)
    if (c == u'\\') c = u'/';
  std::vector<std::u16string_view> segments;
  std::u16string_view rest(p);
  if (!rest.empty() && rest[0] == u'/') rest.remove_prefix(1);
  for (;;) {
    size_t slash = rest.find(u'/');
    std::u16string_view seg = rest.substr(0, slash);
    bool last = slash == std::u16string_view::npos;
    if (IsDotSegment(seg, 2)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.push_back(std::u16string_view());
    } else if (IsDotSegment(seg, 1)) {
      if (last) segments.push_back(std::u16string_view());
    } else {
      segments.push_back(seg);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  U16 out;
  for (std::u16string_view seg : segments) {
    out += u'/';
    out += seg;
  }
  return out.empty() ? U16(u"/") : out;
}

}  // namespace

std::u16string InternetAddressKey(std::u16string_view text) {
  InternetAddress a;
  if (!ParseInternetAddress(text, a)) return U16(text);
  U16 scheme, host, port;
  for (char16_t ch : a.scheme) scheme += Lower(ch);
  const SchemeInfo* info = FindScheme(scheme);
  bool defaultPort = !a.hasPort || a.portText.empty() || (info && info->port == a.port);
  if (!defaultPort)
    for (char ch : std::to_string(a.port)) port += static_cast<char16_t>(ch);
  InternetAddress k = a;
  k.scheme = scheme;
  k.hasPort = !defaultPort;
  k.portText = port;
  U16 path, extra;
  if (IsSpecial(a.nScheme)) {
    // The address as the browser rules write it; the fragment never
    // reaches the server and is left out.
    if (a.ipLiteral) {
      host = NormalIpv6(a.host);
    } else if (std::optional<std::string> name = NormalHost(a.host)) {
      host = Ascii(*name);
    } else {
      for (char16_t ch : a.host) host += Lower(ch);
    }
    path = EscapedPart(NormalPath(a.path), u"\"<>`{}");
    std::u16string_view query = a.extra.substr(0, a.extra.find(u'#'));
    extra = EscapedPart(query, u"\"<>'");
    k.path = path;
    k.extra = extra;
  } else {
    for (char16_t ch : a.host) host += Lower(ch);
  }
  k.host = host;
  return AssembleInternetAddress(k);
}

namespace {

// An address as read from a page: blanks and controls at its ends left
// out, and tabs and line ends inside it.
U16 StrippedAddress(std::u16string_view text) {
  size_t from = 0, end = text.size();
  while (from < end && text[from] <= 0x20) ++from;
  while (end > from && text[end - 1] <= 0x20) --end;
  U16 out;
  for (size_t i = from; i < end; ++i)
    if (text[i] != u'\t' && text[i] != u'\n' && text[i] != u'\r') out += text[i];
  return out;
}

// An http or https address, or a reference relative to one, written as
// the browser rules read it and as libcurl then takes it: "\" before the
// query is "/", a run of slashes opening a network-path reference is
// "//", the host in its normal form (see NormalHost), "." and ".."
// segments also when escaped, and blanks, controls and characters beyond
// ASCII escaped as UTF-8 (path, query and fragment each by its own set).
U16 PreparedReference(U16 ref) {
  size_t end = ref.find_first_of(u"?#");
  for (size_t i = 0; i < std::min(end, ref.size()); ++i)
    if (ref[i] == u'\\') ref[i] = u'/';
  size_t authority = U16::npos;
  if (size_t scheme = SchemeLength(ref)) {
    authority = scheme + 3;  // "scheme://", written so by the caller
  } else if (ref.compare(0, 2, u"//") == 0) {
    size_t slashes = ref.find_first_not_of(u'/');
    ref.erase(2, (slashes == U16::npos ? ref.size() : slashes) - 2);
    authority = 2;
  }
  U16 out = ref.substr(0, authority == U16::npos ? 0 : authority);
  size_t pathStart = authority == U16::npos ? 0 : ref.find_first_of(u"/?#", authority);
  if (pathStart == U16::npos) pathStart = ref.size();
  if (authority != U16::npos) {
    std::u16string_view auth = std::u16string_view(ref).substr(authority, pathStart - authority);
    size_t at = auth.rfind(u'@');
    size_t hostFrom = at == std::u16string_view::npos ? 0 : at + 1;
    out += EscapedPart(auth.substr(0, hostFrom), u"\"<>`{}");
    std::u16string_view hostPort = auth.substr(hostFrom);
    size_t colon = (!hostPort.empty() && hostPort[0] == u'[') ? hostPort.find(u':', hostPort.find(u']'))
                                                                : hostPort.find(u':');
    std::u16string_view host = hostPort.substr(0, colon);
    std::optional<std::string> name;
    if (!host.empty() && host[0] != u'[') name = NormalHost(host);
    out += name ? Ascii(*name) : U16(host);
    if (colon != std::u16string_view::npos) out += hostPort.substr(colon);
  }
  size_t extraStart = ref.find_first_of(u"?#", pathStart);
  if (extraStart == U16::npos) extraStart = ref.size();
  // Escaped dot segments are dot segments; libcurl takes out the plain ones.
  U16 path = ref.substr(pathStart, extraStart - pathStart);
  U16 plain;
  for (size_t from = 0;;) {
    size_t slash = path.find(u'/', from);
    std::u16string_view seg = std::u16string_view(path).substr(from, slash == U16::npos ? U16::npos : slash - from);
    plain += IsDotSegment(seg, 2) ? U16(u"..") : IsDotSegment(seg, 1) ? U16(u".") : U16(seg);
    if (slash == U16::npos) break;
    plain += u'/';
    from = slash + 1;
  }
  out += EscapedPart(plain, u"\"<>`{}");
  std::u16string_view rest = std::u16string_view(ref).substr(extraStart);
  size_t hash = rest.find(u'#');
  out += EscapedPart(rest.substr(0, hash), u"\"<>'");
  if (hash != std::u16string_view::npos) out += EscapedPart(rest.substr(hash), u"\"<>`");
  return out;
}

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::u16string ResolveInternetAddress(std::u16string_view baseText, std::u16string_view referenceText) {
  U16 ref = StrippedAddress(referenceText);
  U16 base = StrippedAddress(baseText);
  // The base's fragment takes no part in resolving.
  base = base.substr(0, base.find(u'#'));
  U16 baseScheme = Lowered(std::u16string_view(base).substr(0, SchemeLength(base)));
  bool baseWeb = baseScheme == u"http" || baseScheme == u"https";
  if (size_t length = SchemeLength(ref)) {
    U16 scheme = Lowered(std::u16string_view(ref).substr(0, length));
    if (scheme != u"http" && scheme != u"https") return ref;  // another kind of address, taken as written
    U16 rest = ref.substr(length + 1);
    if (baseWeb && scheme == baseScheme) {
      // "http:img.png" on an http page is relative to it; a first segment
      // with a ":" ("http:a:b") is kept a path by "./".
      size_t colon = rest.find_first_of(u":/?#");
      ref = (colon != U16::npos && rest[colon] == u':' ? U16(u"./") : U16()) + rest;
    } else {
      // Any slashes after another web scheme open its authority.
      size_t host = rest.find_first_not_of(u"/\\");
      ref = scheme + u"://" + (host == U16::npos ? U16() : rest.substr(host));
    }
  }
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url) return U16();
  const bool absolute = SchemeLength(ref) != 0;
  if (!absolute) {
    if (!baseWeb) return U16();
    U16 rest = base.substr(baseScheme.size() + 1);
    size_t host = rest.find_first_not_of(u"/\\");
    base = baseScheme + u"://" + (host == U16::npos ? U16() : rest.substr(host));
    if (curl_url_set(url.get(), CURLUPART_URL, Utf8(PreparedReference(base)).c_str(), 0) != CURLUE_OK) return U16();
  }
  // The page itself, or a place in it (libcurl would take its folder).
  const bool samePage = !absolute && (ref.empty() || ref[0] == u'#');
  if (!samePage) {
    std::string prepared = Utf8(PreparedReference(ref));
    if (!absolute && prepared[0] != '/' && prepared[0] != '?') {
      // A relative path is merged with the page's folder here (RFC 3986
      // 5.2.3): libcurl 7.88 drops the empty segment of "..//x" when it
      // merges, but reads the merged absolute path as the RFC does.
      char* path = nullptr;
      if (curl_url_get(url.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK || !path) return U16();
      std::string folder(path);
      curl_free(path);
      prepared = folder.substr(0, folder.rfind('/') + 1) + prepared;
      // A merged path opening with "//" is a path, not a host: "/." keeps
      // it one (and goes with the other dot segments).
      if (prepared.compare(0, 2, "//") == 0) prepared.insert(0, "/.");
    }
    if (curl_url_set(url.get(), CURLUPART_URL, prepared.c_str(), 0) != CURLUE_OK) return U16();
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK || !text) return U16();
  U16 out = Ascii(text);
  curl_free(text);
  // (Its fragment set as a part would have its escapes in lower case.)
  if (samePage && ref.size() > 1) out += PreparedReference(ref);
  return out;
}

namespace {

// Fills one component as the caller asked for it.
bool Give(const char16_t* base, size_t start, size_t len, LPWSTR& ptr, DWORD& size) {
  if (ptr == nullptr) {
    if (size != 0) {
      ptr = const_cast<LPWSTR>(base + start);
      size = static_cast<DWORD>(len);
    }
    return true;
  }
  if (size == 0) return true;
  if (size <= len) {
    size = static_cast<DWORD>(len + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(ptr, base + start, len * sizeof(char16_t));
  ptr[len] = 0;
  size = static_cast<DWORD>(len);
  return true;
}

}  // namespace

BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW c) {
  (void)flags;
  if (!url || !c || c->dwStructSize < sizeof(URL_COMPONENTSW)) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = urlLength ? urlLength : std::char_traits<char16_t>::length(url);
  std::u16string_view in(url, n);
  if (SchemeLength(in) == 0) return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  InternetAddress a;
  if (!ParseInternetAddress(in, a)) return Fail(ERROR_INTERNET_INVALID_URL);
  c->nScheme = a.nScheme;
  auto give = [&](std::u16string_view part, LPWSTR& ptr, DWORD& size) {
    return Give(url, static_cast<size_t>(part.data() - url), part.size(), ptr, size);
  };
  if (!give(a.scheme, c->lpszScheme, c->dwSchemeLength)) return FALSE;
  bool wantExtra = c->lpszExtraInfo != nullptr || c->dwExtraInfoLength != 0;
  // Without the extra information asked for, it stays part of the path.
  std::u16string_view path = wantExtra ? a.path : std::u16string_view(a.path.data(), a.path.size() + a.extra.size());
  if (!give(a.host, c->lpszHostName, c->dwHostNameLength)) return FALSE;
  if (!give(a.user, c->lpszUserName, c->dwUserNameLength)) return FALSE;
  if (!give(a.password, c->lpszPassword, c->dwPasswordLength)) return FALSE;
  if (!give(path, c->lpszUrlPath, c->dwUrlPathLength)) return FALSE;
  if (wantExtra && !give(a.extra, c->lpszExtraInfo, c->dwExtraInfoLength)) return FALSE;
  c->nPort = a.port;
  return TRUE;
}
