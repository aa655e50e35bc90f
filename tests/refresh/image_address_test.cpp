// The address a picture reference of a page is fetched from: resolved
// against the page's link as a browser resolves it.
#include <gtest/gtest.h>

#include <string>

#include "kernel/wstring.h"
#include "quillet/refresh/download_job.h"

namespace {

struct ImageCase {
  const char16_t* link;
  const char16_t* reference;
  const char16_t* address;  // empty: nothing is fetched
};

const ImageCase kImages[] = {
    // The link's query and fragment are no part of its folder.
    {u"http://h/a/page.php?x=1/2", u"img.png", u"http://h/a/img.png"},
    {u"http://h/b/page#/frag/x", u"pic.png", u"http://h/b/pic.png"},
    {u"http://h?q=1/2", u"img.png", u"http://h/img.png"},
    {u"http://h/b/page?a=1#f", u"?v=2", u"http://h/b/page?v=2"},
    {u"http://h/b/c/page", u"/x.png", u"http://h/x.png"},
    {u"http://h/b/c/", u"x.png", u"http://h/b/c/x.png"},
    // "\" is "/" before the query, and only there.
    {u"http://h/b/c/page", u"..\\x.png?a\\b", u"http://h/b/x.png?a\\b"},
    {u"http://h/b/c/page", u"\\\\o\\x.png", u"http://o/x.png"},
    // The page's own scheme without slashes is relative; another web
    // scheme's slashes, however many, open its host.
    {u"http://h/b/c/page", u"http:img.png", u"http://h/b/c/img.png"},
    {u"http://h/b/c/page", u"HTTP:/x.png", u"http://h/x.png"},
    {u"http://h/b/c/page", u"https:/host/x", u"https://host/x"},
    {u"http://h/b/c/page", u"https:host/x", u"https://host/x"},
    {u"http://h/b/c/page", u"///x.png", u"http://x.png/"},
    {u"http://h/b/c/page", u"////x.png", u"http://x.png/"},
    {u"https://h/b/c/page", u"//o/x.png", u"https://o/x.png"},
    // Dot segments, also escaped, never above the root.
    {u"http://h/b/c/page", u"../../../x.png", u"http://h/x.png"},
    {u"http://h/b/c/page", u"a/%2e%2E/b.png", u"http://h/b/c/b.png"},
    {u"http://h/b/c/page", u"a/%2e%2Ex/b.png", u"http://h/b/c/a/%2E%2Ex/b.png"},
    {u"http://h/b/c/page", u"g;x=1/../y.png", u"http://h/b/c/y.png"},
    {u"https://h/b", u"..//..../g", u"https://h//..../g"},
    {u"http://h//c/d", u"e.png", u"http://h//c/e.png"},
    {u"http://h/b/c/page", u"http:a:b.png", u"http://h/b/c/a:b.png"},
    {u"http://h/b/page?q#old", u"#f", u"http://h/b/page?q#f"},
    // Blanks and characters beyond ASCII escaped; the ends trimmed.
    {u"http://h/b/c/page", u" \tx y.png?c d#e f\n", u"http://h/b/c/x%20y.png?c%20d#e%20f"},
    {u"http://h/caf\u00e9/page", u"caf\u00e9.png", u"http://h/caf%C3%A9/caf%C3%A9.png"},
    // Hosts in their one form, default ports left out, other ports kept.
    {u"http://h/b/c/page", u"HTTP://B\u00dcCHER.example:80/x", u"http://xn--bcher-kva.example/x"},
    {u"http://h/b/c/page", u"http://0x7f.1/x", u"http://127.0.0.1/x"},
    {u"http://h/b/c/page", u"//b\u00fccher%00x.example/x", u""},
    {u"http://H:80/b/", u"x.png", u"http://h/b/x.png"},
    {u"http://h:8080/b/", u"x.png", u"http://h:8080/b/x.png"},
    // Another scheme is taken as written; nothing to resolve gives nothing.
    {u"http://h/b/c/page", u"data:image/png;base64,AA", u"data:image/png;base64,AA"},
    {u"http://h/b/c/page", u"", u""},
    {u"http://h/b/c/page", u" \t ", u""},
    {u"file:///b/page", u"x.png", u""},
    {u"http://h/b/c/page", u"http://[::1/x.png", u""},
};

TEST(ImageAddress, ReferencesResolveAsABrowserResolvesThem) {
  for (const ImageCase& c : kImages) {
    EXPECT_EQ(CDownloadJob::ResolveImageUrl(c.link, c.reference).str(), std::u16string(c.address))
        << qk::ToUtf8(c.link) << " + " << qk::ToUtf8(c.reference);
  }
}

}  // namespace
