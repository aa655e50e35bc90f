// A page's picture sources are those the viewer's parser reads: the cases
// where a scan of tags by hand and the parser part ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillet/feeds/image_sources.h"

namespace {

std::vector<std::u16string> Sources(const std::u16string& page) {
  std::vector<std::u16string> values;
  CHtmlImageSources reader(page);
  HtmlImageSource s;
  while (reader.Next(s)) values.push_back(s.value);
  return values;
}

struct Case {
  const char16_t* what;
  std::u16string page;
  std::vector<std::u16string> sources;
};

TEST(ImageSourcesTest, TheSourcesAreThoseTheParserReads) {
  const Case cases[] = {
      {u"a repeated attribute", u"<img src=a.png src=b.png>", {u"a.png"}},
      {u"<image> is an img", u"<p><image src=i.png></p>", {u"i.png"}},
      {u"named references beyond the common ones", u"<img src=\"&eacute;&hellip;&AMP;&Tab;x\">", {u"\u00e9\u2026&\tx"}},
      {u"numeric references", u"<img src=\"p.png?a=&#49;b&#x41;&#150;&#128;\">", {u"p.png?a=1bA\u2013\u20ac"}},
      {u"a legacy name before '=' or a letter stays", u"<img src=\"q.png?a=1&copy=2&copyx&copy;&copy\">",
       {u"q.png?a=1&copy=2&copyx\u00a9\u00a9"}},
      {u"NUL and beyond Unicode as U+FFFD", u"<img src=\"a&#0;b&#x110000;c&#xD800;.png\">",
       {u"a\ufffdb\ufffdc\ufffd.png"}},
      {u"a comment with '>' in it", u"<!-- a > <img src=c.png> --><img src=d.png>", {u"d.png"}},
      {u"plaintext", u"<plaintext><img src=x.png></plaintext><img src=y.png>", {}},
      {u"a tag cut at the end", u"<img src=a.png><img src=\"cut.png\"", {u"a.png"}},
      {u"an unquoted value cut at the end", u"<img src=cut.png", {}},
      {u"a bare name", u"<img src alt=x><img src=\"\">", {u""}},
      {u"raw text holds no tags", u"<title><img src=t></title><textarea><img src=ta></textarea><style><img src=s>"
                                  u"</style><xmp><img src=x></xmp><iframe><img src=i></iframe><img src=ok>",
       {u"ok"}},
      {u"noscript holds markup (scripting off)", u"<p><noscript><img src=n.png></noscript>", {u"n.png"}},
      {u"svg and math hold markup in title, style, script, textarea",
       u"<svg><title><img src=1></title><style><img src=2></style></svg>"
       u"<math><textarea><img src=3></textarea></math><svg><desc><img src=4></desc></svg>",
       {u"1", u"2", u"3", u"4"}},
      {u"CDATA in svg hides an img", u"<svg><![CDATA[ a > b <img src=cd.png>]]></svg><img src=after.png>", {u"after.png"}},
      {u"an svg image is no img", u"<svg><image src=si.png href=h></image></svg>", {}},
      {u"select, option and frameset drop an img",
       u"<select><img src=s.png><option><img src=o.png></option></select><img src=kept.png>", {u"kept.png"}},
      {u"frameset", u"<frameset><img src=f.png></frameset>", {}},
      {u"a script's escaped text", u"<script><!--<script></script><img src=\"x.png></script><img src=y.png>",
       {u"y.png"}},
      {u"an img before the table it stands in, in page order",
       u"<table><tr><td><img src=b></td></tr><img src=a></table>", {u"b", u"a"}},
      {u"an unquoted value that starts with a reference", u"<img src=&quot;a\"b alt=x>", {u"\"a\"b"}},
      {u"CR LF in a value", u"<img src=\"a\r\nb\">", {u"a\nb"}},
      {u"text beyond ASCII before the tag", u"\u00e9\U0001F600\xD800<img alt=\u00fc src='\u00e4.png'>", {u"\u00e4.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what, c.what + std::char_traits<char16_t>::length(c.what)));
    EXPECT_EQ(Sources(c.page), c.sources);
    // Every source rewritten: the page outside the values stays byte for
    // byte; none rewritten: the page is the same string.
    size_t n = 0;
    const std::u16string marked = RewriteImageSources(c.page, [&](const HtmlImageSource& s) -> std::optional<std::u16string> {
      EXPECT_EQ(c.page.substr(s.valueStart, 1) == u"\"" || c.page.substr(s.valueStart, 1) == u"'", s.quote != 0);
      return u"L" + std::u16string(1, char16_t(u'0' + n++));
    });
    EXPECT_EQ(n, c.sources.size());
    std::vector<std::u16string> again;
    for (size_t k = 0; k < n; ++k) again.push_back(u"L" + std::u16string(1, char16_t(u'0' + k)));
    if (n > 0) {
      EXPECT_EQ(Sources(marked), again);
    } else {
      EXPECT_EQ(marked, c.page);
    }
    EXPECT_EQ(RewriteImageSources(c.page, [](const HtmlImageSource&) { return std::nullopt; }), c.page);
  }
}

// A value written back in its own quote (or none) reads back the same,
// quotes, "&" and references included; the rest of the page stays.
TEST(ImageSourcesTest, AValueWrittenBackReadsBackTheSame) {
  const std::u16string values[] = {u"a\"b'c.png", u"&amp;&#49;&copy=x", u"pl ain>.png", u"", u"&"};
  for (const std::u16string page : {u"<p>1</p><img src=\"x\" alt=1><p>2</p>", u"<img src='x'>", u"<img src=x>"}) {
    for (const std::u16string& value : values) {
      const std::u16string written =
          RewriteImageSources(page, [&](const HtmlImageSource&) -> std::optional<std::u16string> { return value; });
      EXPECT_EQ(Sources(written), std::vector<std::u16string>{value}) << std::string(written.begin(), written.end());
      const size_t at = page.find(u"src=") + 4;
      EXPECT_EQ(written.substr(0, at), page.substr(0, at));
      const size_t tail = page.size() - page.find(u'>', at);
      EXPECT_EQ(written.substr(written.size() - tail), page.substr(page.size() - tail));
    }
  }
  // Decoded alone as in a page, the characters the parser replaces too.
  EXPECT_EQ(DecodeHtmlAttribute(u"a&quot;b&#39;c&lt;&amp"), u"a\"b'c<&");
  EXPECT_EQ(DecodeHtmlAttribute(u"a\x03" u"b\r\nc\u0085"), u"a\ufffdb\nc\ufffd");
}

// The parser's work grows with the square of the nesting: a page nested
// deeper than it is read for is left as written. End tags, elements the
// parser closes by itself and raw text take nothing off the bound.
TEST(ImageSourcesTest, APageNestedTooDeepHasNoSources) {
  auto nested = [](size_t depth, const std::u16string& inner) {
    std::u16string page;
    for (size_t k = 0; k < depth; ++k) page += k % 2 ? u"<div a\"b>" : u"<span class = '>'>";
    return page + inner;
  };
  const std::u16string img = u"<img src=deep.png>";
  const std::u16string flat = u"<p>a<p>b<li>c</li><br><script><div><div></script><title><b></title>";
  EXPECT_EQ(Sources(nested(4096, img)), std::vector<std::u16string>{u"deep.png"});
  EXPECT_EQ(Sources(nested(4095, flat + img)), std::vector<std::u16string>{u"deep.png"});
  EXPECT_EQ(Sources(u"<b></b>" + nested(4096, img)), std::vector<std::u16string>{u"deep.png"});
  const std::u16string deeper = nested(4097, img);
  EXPECT_TRUE(Sources(deeper).empty());
  EXPECT_EQ(RewriteImageSources(deeper, [](const HtmlImageSource&) { return u"x"; }), deeper);
  // End tags the parser ignores close nothing: one of an element not open,
  // and one of an inline element with a division above it.
  std::u16string ignored;
  for (size_t k = 0; k < 2049; ++k) ignored += u"<span><div></span></q>";
  EXPECT_TRUE(Sources(ignored + img).empty());
  // A cell ends what is open in it: a table of 5,000 cells, each with a
  // division left open, nests no deeper than one cell.
  std::u16string cells = u"<table><tr>";
  for (size_t k = 0; k < 5000; ++k) cells += k % 100 ? u"<td><div><span>x" : u"<tr><th><div>";
  EXPECT_EQ(Sources(cells + img), std::vector<std::u16string>{u"deep.png"});
}

// The base a page names: the first base element with an href, decoded.
TEST(ImageSourcesTest, TheBaseIsTheFirstBaseWithAnHref) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"<base target=_top><base href=\"http://b.example/x/?a=1&amp;b\"><base href=/second/>",
       u"http://b.example/x/?a=1&b"},
      {u"<!-- <base href=/c/> --><img src=a>", u""},
      {u"<p>late</p><base href=late/>", u"late/"},
      {u"<svg><base href=/svg/></base></svg>", u""},
  };
  for (const auto& [page, base] : cases) EXPECT_EQ(CHtmlImageSources(page).BaseHref(), base);
}

}  // namespace
