// The bounds of the one-URL downloader, each alone and one step past its
// edge: bodies at their byte bound and one byte over it (with a length and
// in chunks without one), bodies without end, answers that stall before or
// after their head at each time bound, a body that drips for ever, and a
// file that cannot be written whole (a file-size limit in a second process).
// A failure leaves no file and no memory block; one before the body leaves
// the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/url_download.h"
#include "endless_server.h"
#include "kernel/fs.h"
#include "kernel/kernel.h"
#include "kernel/localmem.h"
#include "support/device_fixture.h"
#include "support/net_servers.h"

namespace {

constexpr DWORD kDefault = 0;  // the download's own bound (the document bound)

struct BoundCase {
  std::string path;
  DWORD bound;
  bool memory;
  DWORD size;  // of the body taken; 0: refused as too large
};

class UrlDownloadLimitsTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    qtest::DeviceTest::SetUp();
    ClearUrlDownloadAbort();
    SetUrlDownloadProxy(FALSE, nullptr);
    SetUrlDownloadWaits(30000, 50000);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    SetUrlDownloadWaits(30000, 50000);
    qtest::DeviceTest::TearDown();
  }
  std::u16string Url(const std::string& path) const { return qk::FromUtf8(server_.Url(path)); }

  // Each body is taken whole at its bound, and refused one byte past it or
  // without end, into a file or into memory, with a length or chunked. The
  // bounds, and the bodies without end, are tests of their own, so that
  // the sanitised suite runs them side by side.
  void ExpectBounds(const std::vector<BoundCase>& cases) {
    for (const BoundCase& c : cases) {
      SCOPED_TRACE(c.path + (c.memory ? " into memory" : " into a file"));
      const int ended = server_.Ended();
      DWORD code = 7, size = 0;
      CString text;
      LPBYTE memory = reinterpret_cast<LPBYTE>(1);
      LPCWSTR file = c.memory ? nullptr : u"\\Ch001~.xml";
      const HRESULT hr = c.bound == kDefault
                             ? InternetDownloadFile(Url(c.path).c_str(), file, &code, text, nullptr, &memory, &size)
                             : InternetDownloadFile(Url(c.path).c_str(), file, &code, text, nullptr, &memory, &size,
                                                    c.bound);
      if (c.size) {
        EXPECT_EQ(hr, 0);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(size, c.size);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(memory)), std::string(c.size, 'x'));
        if (!c.memory) {
          EXPECT_EQ(ReadDeviceFile(u"\\Ch001~.xml"), std::string(c.size, 'x'));
        }
      } else {
        EXPECT_EQ(hr, INET_E_DOWNLOAD_FAILURE);
        EXPECT_EQ(code, DWORD(ERROR_FILE_TOO_LARGE));
        EXPECT_EQ(CString(u"The file size exceeds the limit allowed and cannot be saved."), text);
        EXPECT_EQ(memory, nullptr);
        EXPECT_FALSE(DeviceFileExists(u"\\Ch001~.xml"));
        // The transfer let go of the server: it saw the client leave.
        EXPECT_TRUE(server_.WaitForEnded(ended + 1, 30000));
      }
      LocalFree(memory);
      DeleteFileW(u"\\Ch001~.xml");
    }
  }

  ltest::EndlessServer server_;
};

TEST_F(UrlDownloadLimitsTest, BodiesAtThePictureBoundAreTakenAndOneByteMoreIsRefused) {
  const std::string at = std::to_string(URL_DOWNLOAD_MAX_PICTURE_BYTES);
  const std::string past = std::to_string(URL_DOWNLOAD_MAX_PICTURE_BYTES + 1);
  ExpectBounds({{"/sized/" + at, URL_DOWNLOAD_MAX_PICTURE_BYTES, false, URL_DOWNLOAD_MAX_PICTURE_BYTES},
                {"/sized/" + past, URL_DOWNLOAD_MAX_PICTURE_BYTES, false, 0},
                {"/chunksized/" + at, URL_DOWNLOAD_MAX_PICTURE_BYTES, true, URL_DOWNLOAD_MAX_PICTURE_BYTES},
                {"/chunksized/" + past, URL_DOWNLOAD_MAX_PICTURE_BYTES, true, 0}});
}

TEST_F(UrlDownloadLimitsTest, BodiesAtTheDocumentBoundAreTakenAndOneByteMoreIsRefused) {
  const std::string at = std::to_string(URL_DOWNLOAD_MAX_BYTES);
  const std::string past = std::to_string(URL_DOWNLOAD_MAX_BYTES + 1);
  ExpectBounds({{"/sized/" + at, kDefault, false, URL_DOWNLOAD_MAX_BYTES},
                {"/sized/" + past, kDefault, false, 0},
                {"/chunksized/" + at, kDefault, false, URL_DOWNLOAD_MAX_BYTES},
                {"/chunksized/" + past, kDefault, false, 0}});
}

TEST_F(UrlDownloadLimitsTest, BodiesWithoutEndAreRefusedAtTheDocumentBound) {
  ExpectBounds({{"/endless/feed.xml", kDefault, false, 0},
                {"/chunked/feed.xml", kDefault, false, 0},
                {"/announced/feed.xml", kDefault, false, 0},
                {"/endless/page.html", kDefault, true, 0}});
}

// Each time bound alone ends what stalls: the wait for the answer (nothing
// comes), the wait for a block (the head and then nothing) and the bound
// of the whole transfer (each of those, and a body that drips, with the
// other waits far off). A body without end fails at its byte bound, not
// its time: the two read apart.
TEST_F(UrlDownloadLimitsTest, EachTimeBoundAloneEndsATransferThatStalls) {
  constexpr DWORD kFar = 60000;
  struct Case {
    const char* path;
    DWORD openMs, readMs, wholeMs;
    DWORD code;
    bool bodyBegun;  // the failure came after the file was opened
  } cases[] = {
      {"/mute/feed.xml", 600, kFar, kFar, ERROR_INTERNET_TIMEOUT, false},
      {"/mute/feed.xml", kFar, kFar, 600, ERROR_INTERNET_TIMEOUT, false},
      {"/silent/feed.xml", kFar, 600, kFar, ERROR_INTERNET_TIMEOUT, true},
      {"/silent/feed.xml", kFar, kFar, 600, ERROR_INTERNET_TIMEOUT, true},
      {"/drip/feed.xml", kFar, kFar, 1500, ERROR_INTERNET_TIMEOUT, true},
      {"/endless/feed.xml", kFar, kFar, kFar, ERROR_FILE_TOO_LARGE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.openMs) + "/" + std::to_string(c.readMs) + "/" +
                 std::to_string(c.wholeMs));
    SetUrlDownloadWaits(c.openMs, c.readMs, c.wholeMs);
    WriteDeviceFile(u"\\Ch002~.xml", "stored before");
    const int ended = server_.Ended();
    const auto start = std::chrono::steady_clock::now();
    DWORD code = 0, size = 0;
    CString text;
    EXPECT_EQ(InternetDownloadFile(Url(c.path).c_str(), u"\\Ch002~.xml", &code, text, nullptr, nullptr, &size),
              INET_E_DOWNLOAD_FAILURE);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, c.code);
    if (c.code == ERROR_INTERNET_TIMEOUT) {
      EXPECT_EQ(CString(u"The operation timed out"), text);
      const DWORD bound = std::min({c.openMs, c.readMs, c.wholeMs});
      EXPECT_GE(spent, std::chrono::milliseconds(bound - 50));
      EXPECT_LT(spent, std::chrono::milliseconds(bound + 10000));
    }
    if (c.bodyBegun) EXPECT_FALSE(DeviceFileExists(u"\\Ch002~.xml"));
    else EXPECT_EQ(ReadDeviceFile(u"\\Ch002~.xml"), "stored before");
    EXPECT_TRUE(server_.WaitForEnded(ended + 1, 30000));
  }
  // A body that comes whole within every bound is a download as ever.
  SetUrlDownloadWaits(kFar, kFar, 1500);
  server_.SetFeed("<rss version=\"2.0\"><channel><title>t</title></channel></rss>");
  DWORD code = 0, size = 0;
  CString text;
  EXPECT_EQ(InternetDownloadFile(Url("/feed.xml").c_str(), u"\\Ch002~.xml", &code, text, nullptr, nullptr, &size), 0);
  EXPECT_EQ(ReadDeviceFile(u"\\Ch002~.xml"), "<rss version=\"2.0\"><channel><title>t</title></channel></rss>");
}

// A file that cannot be written whole, as on a full disk or card (a
// file-size limit in a second process): the download fails with the full
// disk's code and leaves no file; a body just within the limit is stored
// whole.
TEST_F(UrlDownloadLimitsTest, AFileThatCannotBeWrittenWholeFailsAndIsRemoved) {
  constexpr int kLimit = 200000;
  setenv("QUILLET_DEVICE_ROOT", qk::DeviceRoot().c_str(), 1);
  for (int body : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(body);
    qnet::ChildProcess child;
    ASSERT_TRUE(child.Start({LIMITED_DOWNLOAD, server_.Url("/sized/" + std::to_string(body)), "\\limited.xml",
                             std::to_string(kLimit)},
                            true, qk::DeviceRoot() + "/limited.log"));
    const std::string outcome = child.ReadLine();
    EXPECT_EQ(child.Wait(), 0);
    if (body <= kLimit) {
      EXPECT_EQ(outcome, "00000000 0");
      EXPECT_EQ(ReadDeviceFile(u"\\limited.xml"), std::string(size_t(body), 'x'));
    } else {
      // Told as the full disk it stands for, not as some other failure.
      EXPECT_EQ(outcome, "800c0008 " + std::to_string(ERROR_DISK_FULL));
      EXPECT_FALSE(DeviceFileExists(u"\\limited.xml"));
    }
  }
  unsetenv("QUILLET_DEVICE_ROOT");
}

}  // namespace
