// The online template list ("OnlineTemplates.txt") as the template download
// reads it, against a plain reading of the same bytes: lines split at each
// line feed, a line longer than 1,022 bytes cut into pieces of that length,
// the line end taken off each piece, empty pieces skipped. Every name the
// download would fetch must be one plain file name in "\Templates": no
// folder separator, drive colon or NUL, and neither "." nor "..".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../feeds/fuzz_device.h"
#include "kernel/kernel.h"
#include "quillet/new_channel/download_dlg.h"

namespace {

const char16_t kList[] = u"\\OnlineTemplates.txt";
constexpr size_t kLine = 1022;

CString Ansi(const std::string& bytes) {
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::u16string wide(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  return CString(wide);
}

std::vector<CString> PlainReading(const std::string& bytes) {
  std::vector<CString> names;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    for (size_t at = start; at < end; at += kLine) {
      std::string piece = bytes.substr(at, std::min(kLine, end - at));
      while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
      if (!piece.empty()) names.push_back(Ansi(piece));
    }
    start = end;
  }
  return names;
}

bool OneFileName(const CString& name) {
  const std::u16string& s = name.str();
  return !s.empty() && s.find_first_of(std::u16string(u"\\/:\0", 4)) == std::u16string::npos && s != u"." && s != u"..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzdev::MakeDeviceRoot("templates");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzdev::WriteInput(kList, data, size)) return 0;
  const std::vector<CString> names = ReadTemplateList(kList);
  if (names != PlainReading(std::string(reinterpret_cast<const char*>(data), size))) abort();
  for (const CString& name : names)
    if (IsSafeTemplateName(name) && !OneFileName(name))
      abort();  // fetched to a place other than one file of the folder
  return 0;
}
