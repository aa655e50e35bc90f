// Reading HTML the way the viewer's parser (gumbo) reads it, for the code
// that looks into pages without showing them: which text holds no markup,
// what an attribute value stands for once its character references are
// decoded, and where each element's attribute values stand in the page.
// Whatever scans a page by hand takes its answers from here, so that it
// and the viewer read one page alike.
//
// The parser is opened when first needed, not at start (see README.md);
// without it nothing is read (ReadHtmlElements says so) and values stay as
// written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// The elements whose content the parser takes as text up to their own end
// tag, whatever it holds (name in lower case). The viewer's parser runs with
// scripting off, so "noscript" holds markup. After "plaintext" everything
// is text; it has no end tag and is not in this list.
inline bool IsHtmlRawTextElement(std::string_view name) {
  for (std::string_view raw : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"})
    if (name == raw) return true;
  return false;
}

// An attribute as the parser keeps it (a repeated one is dropped).
struct HtmlAttributeSpan {
  std::string name;        // lower case
  std::u16string value;    // with its character references decoded
  bool hasValue = false;   // false for a bare name ("<img src>")
  size_t start = 0;        // where the value's text starts in the page, its opening quote included
  size_t end = 0;          // one past the value's text, its closing quote included
  char16_t quote = 0;      // the value's quote, 0 when unquoted
};

// An element of the parsed tree that stands in the page as a start tag.
struct HtmlElementSpans {
  std::string name;  // lower case, as the parser names it ("img" for "<image>")
  bool html = true;  // in the HTML namespace (not inside svg or math)
  std::vector<HtmlAttributeSpan> attributes;
  const HtmlAttributeSpan* Find(std::string_view attribute) const {
    for (const HtmlAttributeSpan& a : attributes)
      if (a.name == attribute) return &a;
    return nullptr;
  }
};

enum class HtmlRead {
  Read,      // the page was parsed
  TooDeep,   // its elements nest deeper than kMaxHtmlReadDepth: not parsed
  NoParser,  // the parser could not be opened
};

// The parser's work grows with the square of the nesting depth: a page
// whose start tags (those the parser closes by itself aside) may nest
// deeper than this is not parsed. The viewer flattens such nesting anyway.
constexpr size_t kMaxHtmlReadDepth = 4096;

// Parses page and appends to out, in the tree's order, the elements for
// which wanted(name) answers true, with offsets into page (UTF-16 units).
HtmlRead ReadHtmlElements(const std::u16string& page, const std::function<bool(std::string_view name)>& wanted,
                          std::vector<HtmlElementSpans>& out);

// An attribute value's text (without its quotes) as the parser reads it:
// character references decoded as HTML decodes them in an attribute value
// (a legacy name followed by "=" or a letter or digit stays as written),
// NUL as U+FFFD. Without the parser the text is answered as it is.
std::u16string DecodeHtmlAttributeValue(const std::u16string& text);

}  // namespace qk
