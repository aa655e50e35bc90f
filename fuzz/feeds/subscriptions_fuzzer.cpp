// The sync service's subscription list ("VentrelSubscriptions.xml") as the
// refresh reads it. An input whose first byte is even describes a list (its
// subscriptions, their ids, titles and labels, with the spellings a service
// may use and lists that are not the subscriptions): the document written
// from it must report exactly the subscriptions of that description, in its
// order. Any other input is the file's bytes as they are: nothing may crash,
// and each subscription reported has a title and an address.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "kernel/kernel.h"
#include "quillet/feeds/subscriptions_xml.h"

namespace {

const char16_t kList[] = u"\\ChannelData\\VentrelSubscriptions.xml";

struct Reported {
  CString title, url, labels;
  bool operator==(const Reported& o) const { return title == o.title && url == o.url && labels == o.labels; }
};

void Collect(void* context, LPCWSTR title, LPCWSTR url, LPCWSTR labels) {
  if (!title || !*title || !url || !*url) abort();  // reported without a title or an address
  static_cast<std::vector<Reported>*>(context)->push_back({title, url, labels ? labels : u""});
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A text of the description: as it stands in the file (escaped) and as it
// reads (UTF-8). No blank at either end and no two blanks in a row: the
// reader trims a value and the XML reader folds runs of blanks.
void Text(Bytes& in, std::string& xml, std::string& plain) {
  static const char* const kPieces[][2] = {
      {"a", "a"}, {"Z", "Z"}, {"7", "7"}, {" ", " "}, {":", ":"}, {"/", "/"}, {".", "."}, {"?", "?"},
      {"=", "="}, {";", ";"}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xe6\x97\xa5", "\xe6\x97\xa5"}, {"feed/", "feed/"}, {"FeEd/", "FeEd/"}};
  xml.clear();
  plain.clear();
  for (unsigned n = in.Next() % 10; n > 0; --n) {
    const auto& piece = kPieces[in.Next() % (sizeof kPieces / sizeof kPieces[0])];
    if (piece[1][0] == ' ' && (plain.empty() || plain.back() == ' ')) continue;
    xml += piece[0];
    plain += piece[1];
  }
  while (!plain.empty() && plain.back() == ' ') {
    plain.pop_back();
    xml.pop_back();
  }
}

// A name as a service may spell it: the readers compare without case.
std::string Spelled(Bytes& in, std::string name) {
  if (in.Next() & 1)
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return name;
}

CString Wide(const std::string& utf8) { return CString(qk::FromUtf8(utf8)); }

// The description's document and the subscriptions it holds.
std::string Describe(Bytes& in, std::vector<Reported>& expected) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object>";
  std::string xml, plain;
  for (unsigned lists = 1 + in.Next() % 2; lists > 0; --lists) {
    const bool subscriptions = lists == 1 || (in.Next() & 1);
    doc += "<list name=\"" + (subscriptions ? Spelled(in, "subscriptions") : std::string("other")) + "\">";
    for (unsigned objects = in.Next() % 5; objects > 0; --objects) {
      const std::string object = Spelled(in, "object");
      doc += "<" + object + ">";
      std::string url, title, labels;
      const unsigned fields = in.Next();
      if (fields & 1) {
        Text(in, xml, plain);
        const std::string prefix = (fields & 2) ? Spelled(in, "feed/") : "";
        doc += "<string name=\"" + Spelled(in, "id") + "\">" + prefix + xml + "</string>";
        url = prefix + plain;
        if (url.size() >= 5 && strncasecmp(url.c_str(), "feed/", 5) == 0) url = url.substr(5);
      }
      if (fields & 4) {
        Text(in, xml, plain);
        const std::string element = Spelled(in, "string");
        doc += "<" + element + " name=\"" + Spelled(in, "title") + "\">" + xml + "</" + element + ">";
        title = plain;
      }
      if (fields & 8) {
        doc += "<list name=\"categories\">";
        for (unsigned n = in.Next() % 3; n > 0; --n) {
          Text(in, xml, plain);
          doc += "<object><string name=\"id\">user/-/label/x</string><string name=\"" + Spelled(in, "label") + "\">" +
                 xml + "</string></object>";
          labels += (labels.empty() ? "" : ";") + plain;
        }
        doc += "</list>";
      }
      doc += "<number name=\"firstitemmsec\">1</number></" + object + ">";
      if (subscriptions && !url.empty() && !title.empty()) expected.push_back({Wide(title), Wide(url), Wide(labels)});
    }
    doc += "</list>";
  }
  return doc + "</object>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzdev::MakeDeviceRoot("subscriptions");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Reported> expected, reported;
  const bool described = size > 0 && data[0] % 2 == 0;
  if (described) {
    Bytes in(data + 1, size - 1);
    const std::string doc = Describe(in, expected);
    if (!fuzzdev::WriteInput(kList, reinterpret_cast<const uint8_t*>(doc.data()), doc.size())) return 0;
  } else if (!fuzzdev::WriteInput(kList, data, size)) {
    return 0;
  }
  CSubscriptionsXML list(&reported, &Collect);
  const int loaded = list.LoadEx(kList, 0, 1);
  if (loaded) list.ReadSubscriptions();
  if (described && (!loaded || !(reported == expected))) abort();  // the list does not read as written
  return 0;
}
