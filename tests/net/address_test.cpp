// The one reading of an address: what it accepts and splits out, that the
// splitter of the Internet API agrees with it on every case, and the
// comparison key built on it.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "kernel/wstring.h"
#include "net/urlfuncs.h"

namespace {

struct AddressCase {
  const char16_t* text;
  bool accepted;
  const char16_t* host;  // as split out (without brackets)
  int port;
};

// Addresses as people type them and as files carry them.
const AddressCase kAddresses[] = {
    {u"http://host/feed", true, u"host", 80},
    {u"HTTP://Host/feed", true, u"Host", 80},
    {u"http://host:/x", true, u"host", 80},
    {u"https://host:/x", true, u"host", 443},
    {u"http://host:80/feed", true, u"host", 80},
    {u"http://host:0080/feed", true, u"host", 80},
    {u"http://host:65535/", true, u"host", 65535},
    {u"http://host:1/", true, u"host", 1},
    {u"http://host:0/", false, nullptr, 0},
    {u"http://host:65536/", false, nullptr, 0},
    {u"http://host:99999/x", false, nullptr, 0},
    {u"http://h:80a/", false, nullptr, 0},
    {u"http://h:-1/", false, nullptr, 0},
    {u"http://h:8:8/", false, nullptr, 0},
    {u"http://[]/x", false, nullptr, 0},
    {u"http://[::1]0:8/x", false, nullptr, 0},
    {u"http://[::1]:8080/x", true, u"::1", 8080},
    {u"http://[::1]/x", true, u"::1", 80},
    {u"http://[2001:DB8::7]/", true, u"2001:DB8::7", 80},
    {u"http://[::ffff:127.0.0.1]/", true, u"::ffff:127.0.0.1", 80},
    {u"http://[fe80::1%25eth0]:81/x", true, u"fe80::1%25eth0", 81},
    {u"http://[fe80::1%eth0]/x", false, nullptr, 0},
    {u"http://[fe80::1%25]/x", false, nullptr, 0},
    {u"http://[::1/x", false, nullptr, 0},
    {u"http://[1:2:3]/x", false, nullptr, 0},
    {u"http://[v1.x]/x", false, nullptr, 0},
    {u"http://[host]/x", false, nullptr, 0},
    {u"https://a\\@[/x", false, nullptr, 0},
    {u"https://a@[/x", false, nullptr, 0},
    {u"http://user:pw@host/x", true, u"host", 80},
    {u"http://us@er:p@w@host:81/x", true, u"host", 81},
    {u"http://@host/x", true, u"host", 80},
    {u"http://user@/x", false, nullptr, 0},
    {u"http://%65xample.test/x", true, u"%65xample.test", 80},
    {u"http://%6/x", false, nullptr, 0},
    {u"http://%2Fetc/x", false, nullptr, 0},
    {u"http://host./x", true, u"host.", 80},
    {u"http://ho\u0001st/x", false, nullptr, 0},
    {u"http://ho\tst/x", false, nullptr, 0},
    {u"http://ho st/x", false, nullptr, 0},
    {u"http://ho\u007fst/x", false, nullptr, 0},
    {u"http://ho\u0085st/x", false, nullptr, 0},
    {u"http://host\\feed", false, nullptr, 0},
    {u"http://ho<st/x", false, nullptr, 0},
    {u"http://\u00fc.example/in", true, u"\u00fc.example", 80},
    {u"http://host", true, u"host", 80},
    {u"http://host?q", true, u"host", 80},
    {u"http://host#f", true, u"host", 80},
    {u"http://", false, nullptr, 0},
    {u"http:///x", false, nullptr, 0},
    {u"http://:80/x", false, nullptr, 0},
    {u"http:host/x", false, nullptr, 0},
    {u"http://host/a b\u0001?c d", true, u"host", 80},
};

std::string Show(const char16_t* text) { return qk::ToUtf8(std::u16string(text)); }

TEST(InternetAddress, TableOfAcceptedAndRefusedAddresses) {
  for (const AddressCase& c : kAddresses) {
    InternetAddress parts;
    const bool ok = ParseInternetAddress(c.text, parts);
    EXPECT_EQ(ok, c.accepted) << Show(c.text);
    if (!ok || !c.accepted) continue;
    EXPECT_EQ(parts.host, std::u16string_view(c.host)) << Show(c.text);
    EXPECT_EQ(parts.port, c.port) << Show(c.text);
    // The parts are the text, piece by piece.
    EXPECT_EQ(AssembleInternetAddress(parts), std::u16string(c.text)) << Show(c.text);
  }
}

TEST(InternetAddress, TheSplitterAcceptsAndSplitsExactlyAsTheParse) {
  for (const AddressCase& c : kAddresses) {
    WCHAR host[300], user[64], pass[64], path[300], extra[300];
    URL_COMPONENTSW split = {};
    split.dwStructSize = sizeof split;
    split.lpszHostName = host;
    split.dwHostNameLength = 300;
    split.lpszUserName = user;
    split.dwUserNameLength = 64;
    split.lpszPassword = pass;
    split.dwPasswordLength = 64;
    split.lpszUrlPath = path;
    split.dwUrlPathLength = 300;
    split.lpszExtraInfo = extra;
    split.dwExtraInfoLength = 300;
    const bool cracked = InternetCrackUrlW(c.text, 0, 0, &split) != FALSE;
    InternetAddress parts;
    const bool parsed = ParseInternetAddress(c.text, parts);
    EXPECT_EQ(cracked, parsed) << Show(c.text);
    if (!cracked || !parsed) {
      if (!cracked) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL)) << Show(c.text);
      }
      continue;
    }
    EXPECT_EQ(std::u16string_view(host), parts.host) << Show(c.text);
    EXPECT_EQ(std::u16string_view(user), parts.user) << Show(c.text);
    EXPECT_EQ(std::u16string_view(pass), parts.password) << Show(c.text);
    EXPECT_EQ(std::u16string_view(path), parts.path) << Show(c.text);
    EXPECT_EQ(std::u16string_view(extra), parts.extra) << Show(c.text);
    EXPECT_EQ(split.nPort, parts.port) << Show(c.text);
  }
}

// Pairs of addresses and whether they name one feed: each spelling the
// browser rules take for one address alone, and beside it the nearest
// address that names another place.
struct KeyPair {
  const char16_t* a;
  const char16_t* b;
  bool same;
};
const KeyPair kKeyPairs[] = {
    {u"http://host/feed", u"HTTP://Host/feed", true},
    {u"http://host/feed", u"Http://hOsT:0080/feed", true},
    {u"http://host/feed", u"http://HOST:/feed", true},
    {u"http://host/feed", u"http://host:8080/feed", false},
    {u"http://host/feed", u"http://host:443/feed", false},
    {u"http://host/feed", u"https://host/feed", false},
    {u"http://news.example?format=rss", u"http://news.example/?format=rss", true},
    {u"http://news.example?format=rss", u"http://news.example/x?format=rss", false},
    {u"http://host/feed", u"http://host/feed#top", true},
    {u"http://host/feed?a#x", u"http://host/feed?a", true},
    {u"http://host/feed", u"http://host/feed?", false},
    {u"http://host/a/b/feed", u"http://host/a/./b/../b/feed", true},
    {u"http://host/feed", u"http://host/../feed", true},
    {u"http://host/a/", u"http://host/a/b/..", true},
    {u"http://host/a/", u"http://host/a/%2e", true},
    {u"http://host/feed", u"http://host/a/%2E%2e/feed", true},
    {u"http://host/feed", u"http://host/a/..x/feed", false},
    {u"http://host/a/b", u"http://host/a\\b", true},
    {u"http://host/a", u"http://host/a\\", false},
    {u"http://host/a/b", u"http://host/a%2Fb", false},
    {u"http://host/A", u"http://host/%41", false},
    {u"http://host/feed", u"http://host/Feed", false},
    {u"http://host/feed", u"http://host/feed/", false},
    {u"http://BÜCHER.example/f", u"http://bücher.example/f", true},
    {u"http://bücher.example/f", u"http://xn--bcher-kva.example/f", true},
    {u"http://XN--BCHER-KVA.example/f", u"http://b%C3%BCcher.example/f", true},
    {u"http://bücher.example/f", u"http://bucher.example/f", false},
    {u"http://host/f", u"http://host./f", false},
    {u"http://host/café", u"http://host/caf%C3%A9", true},
    {u"http://host/caf%c3%a9", u"http://host/caf%C3%A9", true},
    {u"http://host/café", u"http://host/cafe", false},
    {u"http://host/f?q=é", u"http://host/f?q=%C3%A9", true},
    {u"http://host/a b.xml", u"http://host/a%20b.xml", true},
    {u"http://host/f?a b", u"http://host/f?a+b", false},
    {u"http://host/f?a=b", u"http://host/f?a%3Db", false},
    {u"http://host/f?a", u"http://host/f?A", false},
    {u"http://127.0.0.1/f", u"http://0x7f.1/f", true},
    {u"http://127.0.0.1/f", u"http://2130706433/f", true},
    {u"http://127.0.0.1/f", u"http://0177.0.0.01/f", true},
    {u"http://127.0.0.1/f", u"http://127.0.0.1./f", true},
    {u"http://127.0.0.1/f", u"http://0x7f.2/f", false},
    {u"http://0.0.0.1/f", u"http://256.0.0.1/f", false},
    {u"http://[::ffff:127.0.0.1]/f", u"http://[::FFFF:7F00:1]/f", true},
    {u"http://[2001:db8::7]/f", u"http://[2001:DB8:0:0:0:0:0:7]:80/f", true},
    {u"http://[2001:db8::7]/f", u"http://[2001:db8::8]/f", false},
    {u"http://me@host/feed", u"http://host/feed", false},
    {u"http://me@host/feed", u"http://Me@host/feed", false},
    {u"ftp://H/a/../b", u"ftp://h/b", true},
    {u"mailto:A@h", u"mailto:a@h", false},
};

TEST(InternetAddress, KeyIsTheBrowserFormAndNeverJoinsTwoPlaces) {
  for (const KeyPair& p : kKeyPairs) {
    const std::u16string a = InternetAddressKey(p.a), b = InternetAddressKey(p.b);
    EXPECT_EQ(a == b, p.same) << Show(p.a) << " ~ " << Show(p.b) << ": " << Show(a.c_str()) << " / "
                              << Show(b.c_str());
    EXPECT_EQ(InternetAddressKey(a), a) << Show(p.a);
  }
  const std::pair<const char16_t*, const char16_t*> kKeys[] = {
      {u"https://H:443/x", u"https://h/x"},
      {u"HTTPS://H:80/x", u"https://h:80/x"},
      {u"http://Me:PW@H/P?Q#F", u"http://Me:PW@h/P?Q"},
      {u"http://[2001:DB8::7]:80/", u"http://[2001:db8::7]/"},
      {u"http://BÜCHER.example", u"http://xn--bcher-kva.example/"},
      {u"http://0x7f.1:8080/a/../café?q=é#x", u"http://127.0.0.1:8080/caf%C3%A9?q=%C3%A9"},
      {u"news:X#y", u"news:X#y"},
      // A text that is no address is compared as it stands.
      {u"HTTP://[]/x", u"HTTP://[]/x"},
  };
  for (const auto& [text, key] : kKeys) EXPECT_EQ(InternetAddressKey(text), key) << Show(text);
  for (const AddressCase& c : kAddresses) {
    const std::u16string once = InternetAddressKey(c.text);
    EXPECT_EQ(InternetAddressKey(once), once) << Show(c.text);
  }
}

}  // namespace
