// Where lines of a page may break: only where the Unicode line breaking
// rules (UAX #14) allow, as ICU's line break iterator finds the places.
// The layout breaks a line only between two of its boxes; the text is cut
// into boxes only at such places (split_text), and where two boxes of
// different elements meet at a place where no line may break (a word that
// ends an element and the comma after it), they are glued together: the
// first box is laid out as wide as the whole run, so that the run goes to
// the next line as one. Internal to the viewer.
#pragma once

#include <litehtml/litehtml.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qk::htmlview {

// The places in one UTF-8 text before which a line may break.
class LineBreaks {
 public:
  // Finds the places in the size bytes of text. Where the rules cannot be
  // applied (no iterator to be had), every place counts.
  void Find(const char* text, size_t size);
  // Whether a line may break before the byte at offset (0 < offset < size).
  bool At(size_t offset) const { return offset < allowed_.size() ? allowed_[offset] != 0 : true; }

 private:
  std::vector<unsigned char> allowed_;
};

// Whether a line may break between two texts set side by side.
bool BreakBetween(const std::string& before, const std::string& after);

// The runs of text boxes of a laid-out document that belong to different
// elements and that no line may break inside.
class InlineGlue {
 public:
  // Finds the runs of the document when it is not the one found last.
  void Find(const std::shared_ptr<litehtml::document>& doc);
  // Before each layout: the first box of each run reserves the width of
  // the boxes after it, which then take no room of their own (they stand
  // where they would stand without the gluing). width measures a box's
  // text in its font.
  void Apply(const std::function<int(const std::string&, litehtml::uint_ptr)>& width) const;
  // After the layout: a run that did not stay on one line (its first box
  // alone is wider than its line, which then holds nothing more) is laid
  // out as if it were not glued, its boxes side by side where they fall;
  // true when there was such a run, and the page is to be laid out again.
  bool Loosen() const;
  void Clear();

 private:
  struct Box {
    litehtml::element* element;
    std::string text;
  };
  std::weak_ptr<litehtml::document> found_;
  std::vector<std::vector<Box>> runs_;
};

}  // namespace qk::htmlview
