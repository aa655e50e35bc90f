#include "kernel/html_markup.h"

#include <gumbo.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "kernel/module.h"
#include "kernel/wstring.h"

namespace qk {
namespace {

// The parser's calls, looked up once when first needed.
struct GumboCalls {
  GumboOutput* (*parse)(const GumboOptions*, const char*, size_t) = nullptr;
  void (*destroy)(const GumboOptions*, GumboOutput*) = nullptr;
  const char* (*tagName)(GumboTag) = nullptr;
  const GumboOptions* defaults = nullptr;
  bool ok = false;
};

const GumboCalls& Gumbo() {
  static const GumboCalls calls = [] {
    GumboCalls c;
    void* lib = OpenSystemLibrary({"libgumbo.so.1", "libgumbo.so"});
    if (!lib) return c;
    c.defaults = static_cast<const GumboOptions*>(FindLibraryCall(lib, "kGumboDefaultOptions"));
    c.ok = ResolveCall(lib, "gumbo_parse_with_options", &c.parse) && ResolveCall(lib, "gumbo_destroy_output", &c.destroy) &&
           ResolveCall(lib, "gumbo_normalized_tagname", &c.tagName) && c.defaults;
    return c;
  }();
  return calls;
}

// A parse, destroyed with its owner.
class Parsed {
 public:
  Parsed(const GumboCalls& g, const std::string& utf8) : g_(g), out_(g.parse(g.defaults, utf8.data(), utf8.size())) {}
  ~Parsed() {
    if (out_) g_.destroy(g_.defaults, out_);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  GumboOutput* get() const { return out_; }

 private:
  const GumboCalls& g_;
  GumboOutput* out_;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Beyond ASCII: a character no name holds.
char LowerAscii(char16_t c) {
  if (c >= 0x80) return '\x01';
  return static_cast<char>((c >= u'A' && c <= u'Z') ? c + 32 : c);
}

// Start tags that nest nothing: void elements and those the parser closes
// when another of their kind starts (table rows and cells are followed in
// full, as a cell's end closes what is open in it).
bool NestsNothing(const std::string& n) {
  for (const char* v : {"area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta", "param",
                        "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen", "p", "li", "dt", "dd",
                        "option", "optgroup", "thead", "tbody", "tfoot", "colgroup", "rt", "rp",
                        "html", "head", "body"})
    if (n == v) return true;
  return false;
}

// Elements an end tag of another (not special) element does not close:
// the parser ignores such an end tag when one of these lies above its
// element. Also the bounds of the scope in which an end tag of a special
// element looks for its element.
bool StopsEndTags(const std::string& n) {
  for (const char* v : {"address", "applet", "article", "aside", "blockquote", "button", "caption", "center", "dd",
                        "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer",
                        "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "iframe", "li", "listing",
                        "main", "marquee", "menu", "nav", "noembed", "noframes", "noscript", "object", "ol", "pre",
                        "section", "select", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th",
                        "thead", "tr", "ul", "xmp", "svg", "math"})
    if (n == v) return true;
  return false;
}

// How deep the page's elements may nest as the parser reads it (end tags
// honoured only where they surely close; comments and raw text passed
// over): a bound of the parser's work, taken before it in linear time. An
// end tag whose element lies farther down than a few hundred levels is
// taken as ignored, which only makes the bound higher.
size_t NestingEstimate(const std::u16string& t) {
  constexpr size_t kLookDown = 256;
  const size_t n = t.size();
  std::vector<std::string> open;
  std::unordered_map<std::string, size_t> openCount;
  size_t most = 0;
  size_t i = 0;
  while (i < n) {
    const size_t lt = t.find(u'<', i);
    if (lt == std::u16string::npos || lt + 1 >= n) break;
    if (t.compare(lt, 4, u"<!--") == 0) {
      const size_t end = t.find(u"-->", lt + 4);
      if (end == std::u16string::npos) break;
      i = end + 3;
      continue;
    }
    const bool endTag = t[lt + 1] == u'/';
    size_t p = lt + (endTag ? 2 : 1);
    if (p >= n || !IsLetter(t[p])) {
      i = lt + 1;
      continue;
    }
    std::string name;
    while (p < n && !IsBlank(t[p]) && t[p] != u'/' && t[p] != u'>') {
      if (name.size() < 16) name += LowerAscii(t[p]);
      ++p;
    }
    // The tag's end, past quoted values (a quote opens one only right
    // after "=" and blanks).
    char16_t quote = 0;
    bool afterEquals = false;
    while (p < n && (quote || t[p] != u'>')) {
      const char16_t c = t[p++];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (afterEquals && (c == u'"' || c == u'\'')) {
        quote = c;
        afterEquals = false;
      } else if (c == u'=') {
        afterEquals = true;
      } else if (!IsBlank(c)) {
        afterEquals = false;
      }
    }
    if (p >= n) break;
    i = p + 1;
    if (endTag) {
      if (!openCount[name]) continue;
      // Its element, if nothing that keeps this end tag out lies above it.
      size_t k = open.size();
      const bool special = StopsEndTags(name);
      while (k > 0 && open.size() - k < kLookDown && open[k - 1] != name &&
             !(special ? (open[k - 1] == "table" || open[k - 1] == "template" || open[k - 1] == "object" ||
                          open[k - 1] == "applet" || open[k - 1] == "marquee" || open[k - 1] == "td" ||
                          open[k - 1] == "th" || open[k - 1] == "caption")
                       : StopsEndTags(open[k - 1])))
        --k;
      if (k == 0 || open[k - 1] != name) continue;
      while (open.size() >= k) {
        --openCount[open.back()];
        open.pop_back();
      }
      continue;
    }
    if (name == "plaintext") break;
    if (NestsNothing(name)) continue;
    if (name == "td" || name == "th" || name == "tr") {
      // A new cell (row) closes the cell (row) open in the same table,
      // with what is open in it.
      size_t k = open.size();
      while (k > 0 && open.size() - k < kLookDown && open[k - 1] != "table" && open[k - 1] != "tr" &&
             (name == "tr" || (open[k - 1] != "td" && open[k - 1] != "th")))
        --k;
      if (k > 0 && (name == "tr" ? open[k - 1] == "tr" : (open[k - 1] == "td" || open[k - 1] == "th")))
        while (open.size() >= k) {
          --openCount[open.back()];
          open.pop_back();
        }
    }
    open.push_back(name);
    ++openCount[name];
    most = std::max(most, open.size());
    if (IsHtmlRawTextElement(name)) {
      // To its end tag, which ends it.
      const std::u16string close = u"</" + std::u16string(name.begin(), name.end());
      size_t at = i;
      for (;; ++at) {
        at = t.find(u"</", at);
        if (at == std::u16string::npos) return most;
        size_t k = 0;
        while (k < close.size() && at + k < n && LowerAscii(t[at + k]) == close[k]) ++k;
        if (k == close.size()) break;
      }
      i = at;
    }
  }
  return most;
}

// The page in UTF-8 for the parser (a lone surrogate as U+FFFD, as the
// parser reads any faulty sequence).
std::string ToParserText(const std::u16string& page) {
  std::u16string whole(page);
  for (size_t k = 0; k < whole.size(); ++k) {
    const char16_t c = whole[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < whole.size() && whole[k + 1] >= 0xDC00 && whole[k + 1] <= 0xDFFF)
      ++k;
    else if (c >= 0xD800 && c <= 0xDFFF)
      whole[k] = 0xFFFD;
  }
  return ToUtf8(whole);
}

// Maps offsets into the UTF-8 text (sorted, each at a character's start)
// to offsets into page.
void MapOffsets(const std::u16string& page, std::vector<std::pair<size_t, size_t*>>& wanted) {
  std::sort(wanted.begin(), wanted.end(),
            [](const std::pair<size_t, size_t*>& a, const std::pair<size_t, size_t*>& b) { return a.first < b.first; });
  size_t byte = 0, unit = 0, next = 0;
  while (next < wanted.size()) {
    while (next < wanted.size() && wanted[next].first <= byte) *wanted[next++].second = unit;
    if (unit >= page.size()) break;
    const char16_t c = page[unit];
    if (c < 0x80) {
      byte += 1;
    } else if (c < 0x800) {
      byte += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && unit + 1 < page.size() && page[unit + 1] >= 0xDC00 &&
               page[unit + 1] <= 0xDFFF) {
      byte += 4;
      ++unit;
    } else {
      byte += 3;
    }
    ++unit;
  }
  for (; next < wanted.size(); ++next) *wanted[next].second = page.size();
}

std::string ElementName(const GumboCalls& g, const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = g.tagName(e.tag);
  } else {
    // The name as written in its start tag.
    const char* s = e.original_tag.data;
    size_t k = (s && e.original_tag.length > 1) ? 1 : e.original_tag.length;
    for (; s && k < e.original_tag.length; ++k) {
      const char c = s[k];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
      name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
  }
  return name;
}

}  // namespace

HtmlRead ReadHtmlElements(const std::u16string& page, const std::function<bool(std::string_view name)>& wanted,
                          std::vector<HtmlElementSpans>& out) {
  const GumboCalls& g = Gumbo();
  if (!g.ok) return HtmlRead::NoParser;
  if (NestingEstimate(page) > kMaxHtmlReadDepth) return HtmlRead::TooDeep;
  const std::string text = ToParserText(page);
  Parsed parsed(g, text);
  if (!parsed.get()) return HtmlRead::NoParser;
  const size_t first = out.size();
  // The tree in order, without recursion: nodes still to visit, last first.
  std::vector<const GumboNode*> todo{parsed.get()->document};
  while (!todo.empty()) {
    const GumboNode* node = todo.back();
    todo.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& e = node->v.element;
      children = &e.children;
      std::string name = ElementName(g, e);
      if (e.original_tag.length > 0 && wanted(name)) {
        HtmlElementSpans element;
        element.name = std::move(name);
        element.html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        for (unsigned k = 0; k < e.attributes.length; ++k) {
          const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[k]);
          HtmlAttributeSpan attribute;
          attribute.name = a->name;
          // A bare name has no value's place in the source: the parser
          // gives it the name's own.
          attribute.hasValue = a->original_value.data && a->original_value.data != a->original_name.data;
          if (attribute.hasValue) {
            attribute.value = FromUtf8(a->value);
            // The value's place is found from the name's end (below): the
            // parser's own start of an unquoted value lies past a
            // character reference that begins it.
            attribute.start = static_cast<size_t>(a->original_name.data - text.data()) + a->original_name.length;
          }
          element.attributes.push_back(std::move(attribute));
        }
        out.push_back(std::move(element));
      }
    }
    if (children)
      for (unsigned k = children->length; k-- > 0;) todo.push_back(static_cast<const GumboNode*>(children->data[k]));
  }
  // The values' places, from the UTF-8 text back to the page.
  std::vector<std::pair<size_t, size_t*>> offsets;
  for (size_t k = first; k < out.size(); ++k)
    for (HtmlAttributeSpan& a : out[k].attributes)
      if (a.hasValue) offsets.emplace_back(a.start, &a.start);
  MapOffsets(page, offsets);
  // From the name's end: blanks, "=", blanks, then a value in quotes or one
  // that runs to a blank or ">" (a tag the page's end cuts short is none).
  for (size_t k = first; k < out.size(); ++k)
    for (HtmlAttributeSpan& a : out[k].attributes) {
      if (!a.hasValue) continue;
      size_t p = a.start;
      while (p < page.size() && IsBlank(page[p])) ++p;
      if (p < page.size() && page[p] == u'=') ++p;
      while (p < page.size() && IsBlank(page[p])) ++p;
      a.start = std::min(p, page.size());
      if (p < page.size() && (page[p] == u'"' || page[p] == u'\'')) {
        a.quote = page[p];
        const size_t close = page.find(a.quote, p + 1);
        a.end = close == std::u16string::npos ? page.size() : close + 1;
      } else {
        while (p < page.size() && !IsBlank(page[p]) && page[p] != u'>') ++p;
        a.end = p;
      }
    }
  return HtmlRead::Read;
}

std::u16string DecodeHtmlAttributeValue(const std::u16string& text) {
  // Text the parser takes as it stands: no reference, and none of the
  // characters it replaces (CR, controls, surrogates, non-characters).
  bool plain = true;
  for (char16_t c : text)
    plain = plain && (c == u'\t' || c == u'\n' || c == u'\f' || (c >= 0x20 && c < 0x7F && c != u'&') ||
                      (c >= 0xA0 && (c < 0xD800 || c > 0xDFFF) && (c < 0xFDD0 || c > 0xFDEF) && c < 0xFFFE));
  if (plain) return text;
  const GumboCalls& g = Gumbo();
  if (!g.ok) return text;
  // The value in double quotes, its own double quotes written as a
  // reference: a reference never runs on into a following "&".
  std::u16string wrapped = u"<a v=\"";
  for (char16_t c : text) {
    if (c == u'"')
      wrapped += u"&quot;";
    else
      wrapped += c;
  }
  wrapped += u"\">";
  std::vector<HtmlElementSpans> found;
  if (ReadHtmlElements(wrapped, [](std::string_view name) { return name == "a"; }, found) != HtmlRead::Read ||
      found.empty() || !found[0].Find("v"))
    return text;
  return found[0].Find("v")->value;
}

}  // namespace qk
