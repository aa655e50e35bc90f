// The picture sources of an HTML page, read by the parser the viewer uses
// (see platform/kernel/html_markup.h): a source is the value of the first
// "src" attribute of an img element of the parsed tree ("<image>" is one
// too), with its character references decoded as HTML decodes them; what
// the parser reads as text (comments, CDATA, raw text, a tag cut short by
// the end of the page) or drops (an img inside a select or a frameset)
// holds none. The first "href" of a base element is the page's base.
//
// The full-text job, which localises a page's pictures, and the reading
// view, which loads them, both read pages through this one reader, so the
// two and the viewer always agree on which text is a picture's source.
// A page nested too deep for the parser (or read without it) has no
// sources: it stays as written.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct HtmlImageSource {
  size_t valueStart = 0;  // where the value's text starts, its opening quote included
  size_t valueEnd = 0;    // one past the value's text, its closing quote included
  char16_t quote = 0;     // the value's quote character, 0 when unquoted
  std::u16string value;   // the value with its character references decoded
};

// The sources of a page in the parser's order, read at once.
class CHtmlImageSources {
 public:
  explicit CHtmlImageSources(const std::u16string& page);
  // The next source; false at the end of the page.
  bool Next(HtmlImageSource& found);
  const std::vector<HtmlImageSource>& All() const { return m_sources; }
  // The decoded "href" of the first base element that has one; empty when
  // none has.
  const std::u16string& BaseHref() const { return m_base; }
  const std::u16string& Page() const { return m_page; }

 private:
  const std::u16string& m_page;
  std::vector<HtmlImageSource> m_sources;
  std::u16string m_base;
  size_t m_next = 0;
};

// An attribute value with its character references replaced by the
// characters they stand for, as HTML reads an attribute value.
std::u16string DecodeHtmlAttribute(const std::u16string& value);

// value written as an attribute value in quote ('"' or '\''; 0: unquoted
// when it can stand so, else in double quotes): "&" and the quote written as
// references, so that reading it back gives value.
std::u16string WriteHtmlAttribute(const std::u16string& value, char16_t quote);

// The page with the sources for which replace answers a value rewritten to
// it (written with the source's own quote); everything else, the other
// sources included, stays as it was.
std::u16string RewriteImageSources(const CHtmlImageSources& sources,
                                   const std::function<std::optional<std::u16string>(const HtmlImageSource&)>& replace);
std::u16string RewriteImageSources(const std::u16string& page,
                                   const std::function<std::optional<std::u16string>(const HtmlImageSource&)>& replace);
