// Feeds arbitrary text (UTF-8) to the parse of an address.
//
// Checks: the parse accepts exactly what InternetCrackUrlW accepts, and
// both split out the same parts; the parts written back give the text
// itself, which parses to the same parts; the comparison key is its own
// key, and the same with the scheme and the host in another case.
//
// The key against a reference: two addresses share a key exactly when
// the plain reading below (the WHATWG URL rules written out step by step
// on the parsed parts) takes them for one. The pairs are the text and a
// second text after a line end when the input has one, else the text and
// each of a few respellings of it (some name the same place, some do not;
// the reference decides which).
#include <arpa/inet.h>
#include <idn2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/wstring.h"
#include "net/urlfuncs.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "address check failed: %s\n", what);
  abort();
}

bool SameParts(const InternetAddress& a, const InternetAddress& b) {
  return a.scheme == b.scheme && a.nScheme == b.nScheme && a.hasAuthority == b.hasAuthority &&
         a.hasUserInfo == b.hasUserInfo && a.user == b.user && a.hasPassword == b.hasPassword &&
         a.password == b.password && a.ipLiteral == b.ipLiteral && a.host == b.host && a.hasPort == b.hasPort &&
         a.portText == b.portText && a.port == b.port && a.path == b.path && a.extra == b.extra;
}

std::u16string_view Given(LPWSTR pointer, DWORD length) {
  return pointer ? std::u16string_view(pointer, length) : std::u16string_view();
}

char16_t Flip(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  return c;
}


// One byte of a path or query: escaped ("%XX", or a character the rules
// escape) or as written.
using Tokens = std::vector<std::pair<bool, unsigned char>>;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Tokens Tokenise(const std::string& part, const char* escaped) {
  Tokens out;
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '%' && i + 2 < part.size() && Hex(part[i + 1]) >= 0 && Hex(part[i + 2]) >= 0) {
      out.push_back({true, static_cast<unsigned char>(Hex(part[i + 1]) * 16 + Hex(part[i + 2]))});
      i += 2;
    } else {
      out.push_back({c <= 0x20 || c >= 0x7f || std::strchr(escaped, c), c});
    }
  }
  return out;
}

bool IsDot(const Tokens& t, size_t n) {
  if (t.size() != n) return false;
  for (auto [esc, b] : t)
    if (b != '.' && !(esc && b == 0x2e)) return false;
  return true;
}

// A host by the rules: an IPv4 number, a lower-case ASCII name, or nothing
// (the rules refuse it; the key then keeps the host as written).
std::optional<std::string> RefHost(const std::string& written) {
  std::string bytes;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '%' && i + 2 < written.size() && Hex(written[i + 1]) >= 0 && Hex(written[i + 2]) >= 0) {
      bytes += static_cast<char>(Hex(written[i + 1]) * 16 + Hex(written[i + 2]));
      i += 2;
    } else {
      bytes += written[i];
    }
  }
  std::string name;
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : bytes) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  } else {
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    uint8_t* out = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(bytes.c_str()), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
        IDN2_OK)
      return std::nullopt;
    name = reinterpret_cast<char*>(out);
    free(out);
  }
  if (name.empty()) return std::nullopt;
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || std::strchr("#%/:<>?@[\\]^|", c)) return std::nullopt;
  std::vector<std::string> labels;
  for (size_t from = 0;;) {
    size_t dot = name.find('.', from);
    labels.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  const std::string& last = labels.back();
  bool hexLast = last.size() >= 2 && last[0] == '0' && last[1] == 'x';
  bool numeric = !last.empty();
  for (size_t i = hexLast ? 2 : 0; i < last.size(); ++i)
    numeric = numeric && (hexLast ? Hex(last[i]) >= 0 : (last[i] >= '0' && last[i] <= '9'));
  if (!numeric) return "name:" + name;
  if (labels.size() > 4) return std::nullopt;
  uint64_t address = 0;
  for (size_t n = 0; n < labels.size(); ++n) {
    std::string l = labels[n];
    int radix = 10;
    if (l.size() >= 2 && l[0] == '0' && l[1] == 'x') {
      radix = 16;
      l = l.substr(2);
    } else if (l.size() >= 2 && l[0] == '0') {
      radix = 8;
      l = l.substr(1);
    }
    if (l.empty() && radix == 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : l) {
      int d = Hex(c);
      if (d < 0 || d >= radix) return std::nullopt;
      v = v * radix + d;
      if (v > 0xffffffffull) return std::nullopt;
    }
    const size_t left = labels.size() - n;  // this label and those after it
    if (left > 1) {
      if (v > 255) return std::nullopt;
      address = address * 256 + v;
    } else {
      if (v >= (1ull << (8 * (5 - labels.size())))) return std::nullopt;
      address = (address << (8 * (5 - labels.size()))) + v;
    }
  }
  return "ipv4:" + std::to_string(address);
}

// The reference reading of a parsed address, as one comparable text.
std::string Reference(const InternetAddress& a) {
  std::string scheme;
  for (char16_t c : a.scheme) scheme += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  std::string out = scheme + "|" + std::to_string(a.hasAuthority) + std::to_string(a.hasUserInfo) +
                    qk::ToUtf8(std::u16string(a.user)) + "|" + std::to_string(a.hasPassword) +
                    qk::ToUtf8(std::u16string(a.password)) + "|" + std::to_string(a.port) + "|";
  const bool special = scheme == "http" || scheme == "https" || scheme == "ftp";
  std::u16string lowered(a.host);
  for (char16_t& c : lowered)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  const std::string hostLower = qk::ToUtf8(lowered);
  if (!special) {
    return out + hostLower + "|" + qk::ToUtf8(std::u16string(a.path)) + qk::ToUtf8(std::u16string(a.extra));
  }
  if (a.ipLiteral) {
    std::string host = qk::ToUtf8(std::u16string(a.host));
    size_t zone = host.find('%');
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, host.substr(0, zone).c_str(), bytes) != 1) Fail("an IPv6 literal the parse took");
    out += "ipv6:" + std::string(reinterpret_cast<char*>(bytes), 16) +
           (zone == std::string::npos ? std::string() : hostLower.substr(zone));
  } else if (std::optional<std::string> host = RefHost(qk::ToUtf8(std::u16string(a.host)))) {
    out += *host;
  } else {
    out += "written:" + hostLower;
  }
  std::string path = qk::ToUtf8(std::u16string(a.path));
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<Tokens> segments;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  for (size_t from = 0;;) {
    size_t slash = path.find('/', from);
    Tokens seg = Tokenise(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from),
                          "\"#<>?`{}");
    bool last = slash == std::string::npos;
    if (IsDot(seg, 2)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.push_back({});
    } else if (IsDot(seg, 1)) {
      if (last) segments.push_back({});
    } else {
      segments.push_back(seg);
    }
    if (last) break;
    from = slash + 1;
  }
  out += "|path";
  for (const Tokens& seg : segments) {
    out += '/';
    for (auto [esc, b] : seg) out += esc ? "%" + std::to_string(b) + ";" : std::string(1, static_cast<char>(b));
  }
  std::string extra = qk::ToUtf8(std::u16string(a.extra));
  std::string query = extra.substr(0, extra.find('#'));
  out += "|query";
  for (auto [esc, b] : Tokenise(query, "\"#<>'")) out += esc ? "%" + std::to_string(b) + ";" : std::string(1, char(b));
  return out;
}

bool HasLoneSurrogate(const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (s[i] >= 0xD800 && s[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// Two addresses share a key exactly when the reference takes them for one.
void CheckPair(const std::u16string& a, const std::u16string& b) {
  InternetAddress pa, pb;
  if (!ParseInternetAddress(a, pa) || !ParseInternetAddress(b, pb) || HasLoneSurrogate(a) || HasLoneSurrogate(b))
    return;
  const bool sameKey = InternetAddressKey(a) == InternetAddressKey(b);
  const bool sameRef = Reference(pa) == Reference(pb);
  if (sameKey && !sameRef) Fail("two different places share a key");
  if (!sameKey && sameRef) Fail("two spellings of one place have different keys");
}

// Respellings of an address: its path's escapes in lower case, a "." and
// a ".." segment put in, a fragment, the default port written out, the
// first escape of the path decoded, the path's letters in the other case.
std::vector<std::u16string> Respellings(const std::u16string& text, const InternetAddress& p) {
  const size_t pathAt = static_cast<size_t>(p.path.data() - text.data());
  const size_t pathEnd = pathAt + p.path.size();
  const std::u16string head = text.substr(0, pathAt), path(p.path), tail = text.substr(pathEnd);
  std::vector<std::u16string> out;
  std::u16string lower = path, flipped = path, decoded = path;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c + 32);
  for (char16_t& c : flipped) c = Flip(c);
  const size_t pct = decoded.find(u'%');
  if (pct != std::u16string::npos && pct + 2 < decoded.size() && decoded[pct + 1] < 0x80 && decoded[pct + 2] < 0x80 &&
      Hex(char(decoded[pct + 1])) >= 0 && Hex(char(decoded[pct + 2])) >= 0)
    decoded.replace(pct, 3, 1, static_cast<char16_t>(Hex(char(decoded[pct + 1])) * 16 + Hex(char(decoded[pct + 2]))));
  out.push_back(head + lower + tail);
  out.push_back(head + flipped + tail);
  out.push_back(head + decoded + tail);
  out.push_back(head + u"/." + (path.empty() ? u"/" : path) + tail);
  out.push_back(head + u"/x/.." + (path.empty() ? u"/" : path) + tail);
  out.push_back(head + path + tail + (tail.find(u'#') == std::u16string::npos ? u"#f" : u"f"));
  if (p.hasAuthority && !p.hasPort) {
    const size_t hostEnd = static_cast<size_t>(p.host.data() - text.data()) + p.host.size() + (p.ipLiteral ? 1 : 0);
    out.push_back(text.substr(0, hostEnd) + (p.nScheme == INTERNET_SCHEME_HTTPS ? u":443" : u":80") +
                  text.substr(hostEnd));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::u16string text = qk::FromUtf8(reinterpret_cast<const char*>(data), size);
  const size_t line = text.find(u'\n');
  if (line != std::u16string::npos) {
    CheckPair(text.substr(0, line), text.substr(line + 1));
    text.resize(line);
  }
  InternetAddress parts;
  const bool parsed = ParseInternetAddress(text, parts);

  // The splitter: pointers into the text for every part.
  URL_COMPONENTSW split = {};
  split.dwStructSize = sizeof split;
  split.dwSchemeLength = split.dwHostNameLength = split.dwUserNameLength = split.dwPasswordLength = 1;
  split.dwUrlPathLength = split.dwExtraInfoLength = 1;
  const bool cracked = !text.empty() && InternetCrackUrlW(text.c_str(), DWORD(text.size()), 0, &split) != FALSE;
  if (!text.empty() && cracked != parsed) Fail("the splitter and the parse disagree");
  if (cracked) {
    if (Given(split.lpszScheme, split.dwSchemeLength) != parts.scheme) Fail("scheme");
    if (Given(split.lpszHostName, split.dwHostNameLength) != parts.host) Fail("host");
    if (Given(split.lpszUserName, split.dwUserNameLength) != parts.user) Fail("user");
    if (Given(split.lpszPassword, split.dwPasswordLength) != parts.password) Fail("password");
    if (Given(split.lpszUrlPath, split.dwUrlPathLength) != parts.path) Fail("path");
    if (Given(split.lpszExtraInfo, split.dwExtraInfoLength) != parts.extra) Fail("extra information");
    if (split.nPort != parts.port || split.nScheme != parts.nScheme) Fail("port or scheme number");
  }

  const std::u16string key = InternetAddressKey(text);
  if (InternetAddressKey(key) != key) Fail("the key is not its own key");
  if (!parsed) {
    if (key != text) Fail("a text that does not parse is not its own key");
    return 0;
  }
  const std::u16string again = AssembleInternetAddress(parts);
  if (again != text) Fail("the parts written back differ from the text");
  InternetAddress reparsed;
  if (!ParseInternetAddress(again, reparsed) || !SameParts(parts, reparsed)) Fail("the parts written back parse otherwise");

  // The scheme and the host in the other case compare as the same feed.
  std::u16string flipped = text;
  const size_t schemeAt = static_cast<size_t>(parts.scheme.data() - text.data());
  const size_t hostAt = static_cast<size_t>(parts.host.data() - text.data());
  for (size_t i = 0; i < parts.scheme.size(); ++i) flipped[schemeAt + i] = Flip(flipped[schemeAt + i]);
  for (size_t i = 0; i < parts.host.size(); ++i) flipped[hostAt + i] = Flip(flipped[hostAt + i]);
  InternetAddress flippedParts;
  if (!ParseInternetAddress(flipped, flippedParts)) Fail("the address in another case does not parse");
  if (InternetAddressKey(flipped) != key) Fail("the key depends on the case of the scheme or the host");
  for (const std::u16string& other : Respellings(text, parts)) CheckPair(text, other);
  return 0;
}
