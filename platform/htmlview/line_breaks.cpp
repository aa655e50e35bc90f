#include "htmlview/line_breaks.h"

#include <cstdlib>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace qk::htmlview {

namespace {

// One line break iterator per thread, opened when first needed (its rules
// are loaded once); null when ICU cannot give one.
UBreakIterator* Iterator() {
  struct Holder {
    UBreakIterator* iterator = nullptr;
    Holder() {
      UErrorCode status = U_ZERO_ERROR;
      iterator = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
      if (U_FAILURE(status)) iterator = nullptr;
    }
    ~Holder() {
      if (iterator) ubrk_close(iterator);
    }
  };
  thread_local Holder holder;
  return holder.iterator;
}

// The margins of a box, which the layout counts in its width and place.
struct MarginAccess : litehtml::element {
  static litehtml::margins litehtml::element::*Member() { return &MarginAccess::m_margins; }
};

}  // namespace

void LineBreaks::Find(const char* text, size_t size) {
  allowed_.assign(size, 0);
  UBreakIterator* iterator = Iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = iterator ? utext_openUTF8(nullptr, text, static_cast<int64_t>(size), &status) : nullptr;
  if (utext) ubrk_setUText(iterator, utext, &status);
  if (!utext || U_FAILURE(status)) {
    allowed_.assign(size, 1);
    if (utext) utext_close(utext);
    return;
  }
  // The offsets are the text's own (bytes of UTF-8).
  for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
    if (at > 0 && static_cast<size_t>(at) < size) allowed_[static_cast<size_t>(at)] = 1;
  // The iterator is not left pointing at text that goes away.
  ubrk_setText(iterator, nullptr, 0, &status);
  utext_close(utext);
}

bool BreakBetween(const std::string& before, const std::string& after) {
  if (before.empty() || after.empty()) return true;
  LineBreaks breaks;
  const std::string both = before + after;
  breaks.Find(both.data(), both.size());
  return breaks.At(before.size());
}

void InlineGlue::Clear() {
  found_.reset();
  runs_.clear();
}

void InlineGlue::Find(const std::shared_ptr<litehtml::document>& doc) {
  if (!doc || (!found_.expired() && found_.lock() == doc)) return;
  runs_.clear();
  found_ = doc;
  // The text boxes in the order the layout places them, within each
  // block: an inline element's boxes are placed in its block's lines;
  // anything else (a block, a picture, a line break) stands between.
  litehtml::element* last = nullptr;  // the last text box, when nothing stands between
  std::string lastText;
  std::vector<Box> blanks;  // the blanks after it
  bool crossed = false;     // an element's start or end lies between it and the next
  std::function<void(const litehtml::element::ptr&)> walk = [&](const litehtml::element::ptr& parent) {
    const size_t count = parent->get_children_count();
    for (size_t i = 0; i < count; ++i) {
      litehtml::element::ptr child = parent->get_child(static_cast<int>(i));
      if (!child) continue;
      const litehtml::style_display display = child->get_display();
      if (display == litehtml::display_none) continue;
      if (display == litehtml::display_inline_text) {
        if (child->is_break()) {
          last = nullptr;
          continue;
        }
        std::string text;
        child->get_text(text);
        if (text.empty()) continue;
        if (child->is_white_space()) {
          if (last) blanks.push_back({child.get(), text});
          continue;
        }
        // Boxes of one text were cut where lines may break, after a blank
        // as elsewhere; two texts meet only where an element starts or
        // ends between them, and a blank between may still be no place to
        // break (" !").
        std::string between;
        for (const Box& blank : blanks) between += blank.text;
        if (last && (crossed || !blanks.empty()) && !BreakBetween(lastText + between, text)) {
          if (runs_.empty() || runs_.back().back().element != last) runs_.push_back({{last, lastText}});
          runs_.back().insert(runs_.back().end(), blanks.begin(), blanks.end());
          runs_.back().push_back({child.get(), text});
        }
        last = child.get();
        lastText = std::move(text);
        blanks.clear();
        crossed = false;
      } else if (display == litehtml::display_inline && !child->is_break()) {
        crossed = true;
        walk(child);
        crossed = true;
      } else {
        last = nullptr;
        blanks.clear();
        walk(child);
        last = nullptr;
        blanks.clear();
      }
    }
  };
  // Pages nest deeply only within the viewer's bound of depth.
  walk(doc->root());
}

void InlineGlue::Apply(const std::function<int(const std::string&, litehtml::uint_ptr)>& width) const {
  const auto margins = MarginAccess::Member();
  for (const std::vector<Box>& run : runs_) {
    std::vector<int> widths;
    widths.reserve(run.size());
    for (const Box& box : run) widths.push_back(width(box.text, box.element->get_font()));
    // after: the width of the boxes after this one. The first box's right
    // margin reserves them; each later box steps back over that room and
    // reserves what follows it in turn, so that it takes no room itself.
    int after = 0;
    for (size_t i = run.size(); i-- > 0;) {
      litehtml::margins& m = run[i].element->*margins;
      m.right = after;
      m.left = i == 0 ? 0 : -(widths[i] + after);
      after += widths[i];
    }
  }
}

bool InlineGlue::Loosen() const {
  const auto margins = MarginAccess::Member();
  bool loosened = false;
  for (const std::vector<Box>& run : runs_) {
    bool whole = true;
    for (size_t i = 1; i < run.size() && whole; ++i) {
      const litehtml::position before = run[i - 1].element->get_placement();
      const litehtml::position at = run[i].element->get_placement();
      whole = std::abs(at.x - (before.x + before.width)) <= 1 && std::abs(at.y - before.y) <= before.height;
    }
    if (whole) continue;
    for (const Box& box : run) {
      litehtml::margins& m = box.element->*margins;
      m.left = m.right = 0;
    }
    loosened = true;
  }
  return loosened;
}

}  // namespace qk::htmlview
