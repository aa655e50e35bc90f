// URL canonicalisation and cracking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "net/urlfuncs.h"

namespace {

std::u16string Canonical(const std::u16string& url, DWORD flags = ICU_BROWSER_MODE) {
  std::vector<WCHAR> buf(4096);
  DWORD len = DWORD(buf.size());
  if (!InternetCanonicalizeUrlW(url.c_str(), buf.data(), &len, flags)) return u"<fail>";
  EXPECT_EQ(len, std::char_traits<char16_t>::length(buf.data()));
  return buf.data();
}

struct Cracked {
  bool ok = false;
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  std::u16string host, path, user, password, extra;
  int port = 0;
};

Cracked Crack(const std::u16string& url, bool wantExtra = false) {
  Cracked c;
  WCHAR host[256], path[2100], user[64], pass[64], extra[512];
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2100;
  parts.lpszUserName = user;
  parts.dwUserNameLength = 64;
  parts.lpszPassword = pass;
  parts.dwPasswordLength = 64;
  if (wantExtra) {
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 512;
  }
  c.ok = InternetCrackUrlW(url.c_str(), 0, 0, &parts);
  if (!c.ok) return c;
  c.scheme = parts.nScheme;
  c.host = host;
  c.path = path;
  c.user = user;
  c.password = pass;
  if (wantExtra) c.extra = extra;
  c.port = parts.nPort;
  return c;
}

TEST(CanonicalizeUrl, Table) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    DWORD flags = ICU_BROWSER_MODE;
  } cases[] = {
      {u"http://Example.COM", u"http://example.com/"},
      {u"HTTP://example.com/a/./b/../c", u"http://example.com/a/c"},
      {u"http://example.com/a/b/..", u"http://example.com/a/"},
      {u"http://example.com/../../x", u"http://example.com/x"},
      {u"http://example.com/a b<c>", u"http://example.com/a%20b%3Cc%3E"},
      {u"http://example.com/caf\u00e9", u"http://example.com/caf%C3%A9"},
      {u"http://example.com/p?q=a b&c=<d>", u"http://example.com/p?q=a b&c=<d>"},
      {u"http://example.com/%41%42", u"http://example.com/%41%42"},
      {u"https://h:8443/x/./y?z=1#frag", u"https://h:8443/x/y?z=1#frag"},
      {u"  http://h/p  ", u"http://h/p"},
      {u"http://User:Pw@Host.Example/", u"http://User:Pw@host.example/"},
      {u"mailto:Someone@Example.com", u"mailto:Someone@Example.com"},
      // Without the browser mode the query is escaped too; without encoding nothing is.
      {u"http://h/p?a b", u"http://h/p?a%20b", 0},
      {u"http://h/a b", u"http://h/a b", ICU_NO_ENCODE},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical(c.in, c.flags), std::u16string(c.out)) << qk::ToUtf8(c.in);
}

TEST(CanonicalizeUrl, RejectsRelativeAndSchemelessText) {
  std::vector<WCHAR> buf(100);
  for (const char16_t* bad : {u"/relative/path", u"page.html", u"", u"http:/one-slash"}) {
    DWORD len = 100;
    EXPECT_FALSE(InternetCanonicalizeUrlW(bad, buf.data(), &len, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL));
  }
}

TEST(CanonicalizeUrl, SmallBufferAsksForTheSizeNeeded) {
  std::u16string url = u"http://example.com/" + std::u16string(3000, u'a');
  std::vector<WCHAR> buf(2084);
  DWORD len = 2084;
  EXPECT_FALSE(InternetCanonicalizeUrlW(url.c_str(), buf.data(), &len, ICU_BROWSER_MODE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(len, DWORD(url.size() + 1));
  buf.resize(len);
  EXPECT_TRUE(InternetCanonicalizeUrlW(url.c_str(), buf.data(), &len, ICU_BROWSER_MODE));
  EXPECT_EQ(std::u16string(buf.data()), url);
}

TEST(CrackUrl, Table) {
  struct Case {
    const char16_t* url;
    INTERNET_SCHEME scheme;
    const char16_t* host;
    int port;
    const char16_t* path;
  } cases[] = {
      {u"http://example.com/", INTERNET_SCHEME_HTTP, u"example.com", 80, u"/"},
      {u"https://example.com/a?b=c", INTERNET_SCHEME_HTTPS, u"example.com", 443, u"/a?b=c"},
      {u"http://127.0.0.1:8080/x#y", INTERNET_SCHEME_HTTP, u"127.0.0.1", 8080, u"/x#y"},
      {u"ftp://files.example/pub", INTERNET_SCHEME_FTP, u"files.example", 21, u"/pub"},
      {u"gopher://g.example/", INTERNET_SCHEME_GOPHER, u"g.example", 70, u"/"},
      {u"file:///C:/dir/f.txt", INTERNET_SCHEME_FILE, u"", 0, u"/C:/dir/f.txt"},
      {u"http://[::1]:81/v6", INTERNET_SCHEME_HTTP, u"::1", 81, u"/v6"},
      {u"http://h", INTERNET_SCHEME_HTTP, u"h", 80, u""},
      {u"mailto:a@b.example", INTERNET_SCHEME_MAILTO, u"", 0, u"a@b.example"},
      {u"news:comp.lang", INTERNET_SCHEME_NEWS, u"", 0, u"comp.lang"},
      {u"foo://h:9/p", INTERNET_SCHEME_UNKNOWN, u"h", 9, u"/p"},
      // An empty port is the scheme's default.
      {u"http://h:/", INTERNET_SCHEME_HTTP, u"h", 80, u"/"},
      {u"https://h:/x", INTERNET_SCHEME_HTTPS, u"h", 443, u"/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qk::ToUtf8(c.url));
    Cracked r = Crack(c.url);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(r.host, std::u16string(c.host));
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.path, std::u16string(c.path));
  }
}

TEST(CrackUrl, UserPasswordAndExtraInformation) {
  Cracked r = Crack(u"http://me:secret@h.example:81/p/q?x=1#f", true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.user, u"me");
  EXPECT_EQ(r.password, u"secret");
  EXPECT_EQ(r.host, u"h.example");
  EXPECT_EQ(r.port, 81);
  EXPECT_EQ(r.path, u"/p/q");
  EXPECT_EQ(r.extra, u"?x=1#f");
}

TEST(CrackUrl, PointersIntoTheUrlWhenNoBufferIsGiven) {
  const char16_t* url = u"https://host.example:444/path?q";
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts));
  EXPECT_EQ(std::u16string(parts.lpszHostName, parts.dwHostNameLength), u"host.example");
  EXPECT_EQ(std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength), u"/path?q");
  EXPECT_EQ(parts.nPort, 444);
}

TEST(CrackUrl, FailsOnBadInput) {
  for (const char16_t* bad : {u"/no/scheme", u"http://h:99999/", u"http://h:12a/", u"http:///path",
                              u"http://[::1/"}) {
    EXPECT_FALSE(Crack(bad).ok) << qk::ToUtf8(bad);
  }
  // A host longer than its buffer.
  std::u16string longHost = u"http://" + std::u16string(300, u'h') + u"/";
  EXPECT_FALSE(Crack(longHost).ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
