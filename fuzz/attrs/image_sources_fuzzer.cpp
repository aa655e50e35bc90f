// Feeds arbitrary bytes (each byte one character) to the picture-source
// reader of article pages, alone and in both its uses, and compares it with
// the viewer's parser (gumbo) called directly as the reference.
//
// Checks:
// - the sources are those of the parser's own tree: the first "src" with a
//   value of each img element of the HTML namespace, decoded as the parser
//   decodes it (the same values, as many times);
// - every source lies in the page in order, its value's text between its
//   quotes or unquoted, its value the decoding of that text;
// - the full-text job's rewriting (local names, some of them needing quotes
//   or references) changes the page only inside the values it rewrote, and
//   the page read again gives the new values where the old ones stood;
// - the reading view asks its loader only for sources of the page, each
//   once, in order.
#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "kernel/html_markup.h"
#include "kernel/wstring.h"
#include "quillet/feeds/image_sources.h"
#include "quillet/reading/article_page.h"
#include "quillet/refresh/download_job.h"

namespace {

using Text = std::u16string;

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "image source check failed: %s\n", what);
  abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
std::vector<HtmlImageSource> Sources(const Text& page) {
  CHtmlImageSources reader(page);
  std::vector<HtmlImageSource> all;
  HtmlImageSource s;
  while (reader.Next(s)) all.push_back(s);
  return all;
}

void CheckShape(const Text& page, const std::vector<HtmlImageSource>& sources) {
  size_t lastEnd = 0;
  for (const HtmlImageSource& s : sources) {
    Check(s.valueStart >= lastEnd && s.valueStart < s.valueEnd && s.valueEnd <= page.size(),
          "sources in order, inside the page");
    Text inner;
    if (s.quote) {
      Check(page[s.valueStart] == s.quote && page[s.valueEnd - 1] == s.quote && s.valueEnd - s.valueStart >= 2,
            "a quoted value between its quotes");
      inner = page.substr(s.valueStart + 1, s.valueEnd - s.valueStart - 2);
      Check(inner.find(s.quote) == Text::npos, "a quoted value ends at its own quote");
    } else {
      inner = page.substr(s.valueStart, s.valueEnd - s.valueStart);
      for (char16_t c : inner) Check(!IsBlank(c) && c != u'>', "an unquoted value ends at a blank or >");
      Check(inner[0] != u'"' && inner[0] != u'\'', "an unquoted value starts with no quote");
      Check(s.valueEnd == page.size() || IsBlank(page[s.valueEnd]) || page[s.valueEnd] == u'>',
            "an unquoted value runs to its end");
    }
    Check(s.value == DecodeHtmlAttribute(inner), "the value decoded");
    lastEnd = s.valueEnd;
  }
}

// The parser's own answer: the img sources of its tree, sorted.
std::vector<Text> ReferenceSources(const Text& page) {
  const std::string utf8 = qk::ToUtf8(page);
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.data(), utf8.size());
  std::vector<Text> values;
  std::vector<const GumboNode*> todo{out->document};
  while (!todo.empty()) {
    const GumboNode* node = todo.back();
    todo.pop_back();
    if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
      continue;
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned k = 0; k < children.length; ++k) todo.push_back(static_cast<const GumboNode*>(children.data[k]));
    if (node->type == GUMBO_NODE_DOCUMENT || node->v.element.tag != GUMBO_TAG_IMG ||
        node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
      continue;
    const GumboAttribute* src = gumbo_get_attribute(&node->v.element.attributes, "src");
    if (src && src->original_value.data != src->original_name.data) values.push_back(qk::FromUtf8(src->value));
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  std::sort(values.begin(), values.end());
  return values;
}

void CheckReference(const Text& page, const std::vector<HtmlImageSource>& sources) {
  std::vector<qk::HtmlElementSpans> unused;
  if (qk::ReadHtmlElements(page, [](std::string_view) { return false; }, unused) != qk::HtmlRead::Read) {
    Check(sources.empty(), "a page not read has no sources");
    return;
  }
  std::vector<Text> values;
  for (const HtmlImageSource& s : sources) values.push_back(s.value);
  std::sort(values.begin(), values.end());
  Check(values == ReferenceSources(page), "the sources are the parser's");
}

// The names the job gives, some made to need quotes or references.
Text LocalName(int n) {
  static const char16_t* kTails[] = {u".png", u".img", u" copy.png", u"'s.png", u"\"q\".png", u"&amp;.png"};
  return u"Ch001-1-1-" + std::u16string(1, char16_t(u'0' + n % 10)) + kTails[n % 6];
}

void CheckJob(const Text& page, const std::vector<HtmlImageSource>& sources) {
  const CString link(u"http://127.0.0.1:8080/news/story.html");
  std::vector<Text> wanted;  // the value each source should have afterwards
  std::vector<bool> changed;
  int n = 0;
  const Text written = RewriteImageSources(page, [&](const HtmlImageSource& s) -> std::optional<Text> {
    const CString reference = CDownloadJob::TrimmedReference(s.value);
    if (reference.IsEmpty() || CDownloadJob::ImageAddress(link, reference).IsEmpty()) {
      wanted.push_back(s.value);
      changed.push_back(false);
      return std::nullopt;
    }
    const Text local = LocalName(++n);
    wanted.push_back(local);
    changed.push_back(true);
    return local;
  });
  Check(wanted.size() == sources.size(), "the job is offered every source");
  // Outside the rewritten values the page is as it was.
  size_t in = 0, out = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!changed[i]) continue;
    const size_t keep = sources[i].valueStart - in;
    Check(written.compare(out, keep, page, in, keep) == 0, "the page outside the values stays");
    out += keep;
    in = sources[i].valueEnd;
    const Text value = WriteHtmlAttribute(wanted[i], sources[i].quote);
    Check(written.compare(out, value.size(), value) == 0, "the new value where the old stood");
    out += value.size();
  }
  Check(written.size() - out == page.size() - in && written.compare(out, Text::npos, page, in, Text::npos) == 0,
        "the page after the last value stays");
  // Read again: the same sources, with the new values.
  const std::vector<HtmlImageSource> again = Sources(written);
  Check(again.size() == sources.size(), "the rewritten page has the same sources");
  for (size_t i = 0; i < again.size(); ++i) Check(again[i].value == wanted[i], "the rewritten values read back");
  CheckShape(written, again);
}

class CRecordingLoader : public CArticleImageLoader {
 public:
  std::vector<Text> asked;
  BOOL LoadContentImage(const CString& path, const CString&) override {
    asked.push_back(path.str());
    return asked.size() % 3 != 0;
  }
};

void CheckReadingView(const Text& page, const std::vector<HtmlImageSource>& sources) {
  CRecordingLoader loader;
  ArticlePageOptions options;
  options.dataFolder = u"\\Data";
  int loaded = 0;
  PrepareArticleContent(CString(page), options, &loader, &loaded);
  std::set<Text> seen;
  size_t next = 0;
  for (const Text& path : loader.asked) {
    Check(path.rfind(u"\\Data\\", 0) == 0, "asked inside the data folder");
    const Text value = path.substr(6);
    Check(seen.insert(value).second, "each picture asked for once");
    while (next < sources.size() && sources[next].value != value) ++next;
    Check(next < sources.size(), "only sources asked for, in order");
    Check(IsLocalImageReference(CString(value)), "only local pictures asked for");
  }
  Check(loaded <= ARTICLE_MAX_CONTENT_IMAGES, "at most the pictures a page may load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  Text page(size, u'\0');
  for (size_t i = 0; i < size; ++i) page[i] = char16_t(data[i]);

  const std::vector<HtmlImageSource> sources = Sources(page);
  CheckShape(page, sources);
  CheckReference(page, sources);
  CheckJob(page, sources);
  CheckReadingView(page, sources);
  return 0;
}
