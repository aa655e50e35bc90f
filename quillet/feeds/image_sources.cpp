#include "quillet/feeds/image_sources.h"

#include <algorithm>

#include "kernel/html_markup.h"

namespace {

using Text = std::u16string;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

}  // namespace

CHtmlImageSources::CHtmlImageSources(const std::u16string& page) : m_page(page) {
  std::vector<qk::HtmlElementSpans> elements;
  qk::ReadHtmlElements(page, [](std::string_view name) { return name == "img" || name == "base"; }, elements);
  bool baseSeen = false;
  for (const qk::HtmlElementSpans& e : elements) {
    if (!e.html) continue;
    if (e.name == "base") {
      const qk::HtmlAttributeSpan* href = e.Find("href");
      if (!baseSeen && href && href->hasValue) {
        baseSeen = true;
        m_base = href->value;
      }
      continue;
    }
    const qk::HtmlAttributeSpan* src = e.Find("src");
    if (!src || !src->hasValue) continue;
    m_sources.push_back(HtmlImageSource{src->start, src->end, src->quote, src->value});
  }
  // In the order they stand in the page (the parser's tree may set an
  // element elsewhere, as before a table it stood in), for the rewrite.
  std::stable_sort(m_sources.begin(), m_sources.end(),
                   [](const HtmlImageSource& a, const HtmlImageSource& b) { return a.valueStart < b.valueStart; });
}

bool CHtmlImageSources::Next(HtmlImageSource& found) {
  if (m_next >= m_sources.size()) return false;
  found = m_sources[m_next++];
  return true;
}

std::u16string DecodeHtmlAttribute(const std::u16string& value) { return qk::DecodeHtmlAttributeValue(value); }

std::u16string WriteHtmlAttribute(const std::u16string& value, char16_t quote) {
  if (!quote) {
    bool bare = !value.empty();
    for (char16_t c : value)
      if (IsBlank(c) || c == u'"' || c == u'\'' || c == u'=' || c == u'<' || c == u'>' || c == u'`' || c == u'&')
        bare = false;
    if (bare) return value;
    quote = u'"';
  }
  Text out(1, quote);
  for (char16_t c : value) {
    if (c == u'&')
      out += u"&amp;";
    else if (c == quote)
      out += quote == u'"' ? u"&quot;" : u"&#39;";
    else
      out += c;
  }
  out += quote;
  return out;
}

std::u16string RewriteImageSources(const CHtmlImageSources& sources,
                                   const std::function<std::optional<std::u16string>(const HtmlImageSource&)>& replace) {
  const Text& page = sources.Page();
  Text out;
  size_t copied = 0;
  bool changed = false;
  for (const HtmlImageSource& source : sources.All()) {
    std::optional<Text> with = replace(source);
    if (!with || source.valueStart < copied) continue;
    if (!changed) out.reserve(page.size() + page.size() / 8);
    changed = true;
    out.append(page, copied, source.valueStart - copied);
    out += WriteHtmlAttribute(*with, source.quote);
    copied = source.valueEnd;
  }
  if (!changed) return page;
  out.append(page, copied, Text::npos);
  return out;
}

std::u16string RewriteImageSources(const std::u16string& page,
                                   const std::function<std::optional<std::u16string>(const HtmlImageSource&)>& replace) {
  return RewriteImageSources(CHtmlImageSources(page), replace);
}
