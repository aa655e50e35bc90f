// Downloads one URL into one file under a file-size limit, as a full disk
// or card would stop it: a second process, so that the limit holds it
// alone. Arguments: URL, device path of the file, the limit in bytes. The
// device root is $QUILLET_DEVICE_ROOT. Writes "<result> <error code>" (hex,
// decimal) to stdout and ends with 0 once the download returned.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/url_download.h"
#include "kernel/wstring.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  // A write past the limit then fails with EFBIG instead of killing the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = std::strtoull(argv[3], nullptr, 10);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  const std::u16string url = qk::FromUtf8(argv[1]), file = qk::FromUtf8(argv[2]);
  DWORD code = 0, size = 0;
  CString text;
  const HRESULT hr = InternetDownloadFile(url.c_str(), file.c_str(), &code, text, nullptr, nullptr, &size);
  std::printf("%08x %u\n", static_cast<unsigned>(hr), static_cast<unsigned>(code));
  return std::fflush(stdout) == 0 ? 0 : 4;
}
