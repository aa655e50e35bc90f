// The plain readings of RFC 3986 that fuzz targets compare the programs'
// address handling with: written from the text, step by step, with no
// shortcut of the code under test.
#pragma once

#include <string>

namespace fuzzref {

// Removes the dot segments of a path (RFC 3986, 5.2.4), on an input buffer
// and an output buffer as the text describes.
inline std::string RemoveDotSegments(std::string in) {
  std::string out;
  auto dropLast = [&] {
    size_t k = out.rfind('/');
    out.erase(k == std::string::npos ? 0 : k);
  };
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0 || in == "/.") {
      in.replace(0, in == "/." ? 2 : 3, "/");
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in.replace(0, in == "/.." ? 3 : 4, "/");
      dropLast();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t k = in.find('/', 1);
      if (k == std::string::npos) k = in.size();
      out += in.substr(0, k);
      in.erase(0, k);
    }
  }
  return out;
}

}  // namespace fuzzref
