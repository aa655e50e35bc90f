// The download box in its full mode: the sample channel list, the list of
// online templates and the templates it names, fetched from the address in
// "SupportWebsite" into the program's folder. The box runs modally over a
// plain window; the steps a user takes run inside its loop. Files come from
// nginx on loopback, and answers that stall from the scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/url_download.h"
#include "display/display.h"
#include "gdi/surface.h"
#include "net/connmgr.h"
#include "quillet/res/resources.h"
#include "quillet/new_channel/download_dlg.h"
#include "quillet/ui/density.h"
#include "quillet/ui/touch_image.h"
#include "support/device_fixture.h"
#include "support/host_window.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/settings_registry.h"
#include "support/screen_checks.h"
#include "user/input.h"

namespace {

namespace fs = std::filesystem;
constexpr UINT kStepTimer = 78;
const char16_t* kTemplates = u"\\Program Files\\Quillet\\Templates";

// Steps run inside the box's loop; a step that is not ready comes again at
// the timer's next turn (bounded by time).
std::deque<std::function<bool()>> g_steps;
std::chrono::steady_clock::time_point g_stepStart;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kStepTimer) {
    static bool running = false;
    if (g_steps.empty() || running) return 0;
    running = true;
    const bool done = g_steps.front()();
    running = false;
    if (done) g_steps.pop_front(), g_stepStart = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - g_stepStart > std::chrono::seconds(30))
      ADD_FAILURE() << "a scripted step never became ready", g_steps.clear();
    if (g_steps.empty()) KillTimer(hwnd, kStepTimer);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

using qtest::Text;

void TapWindow(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  qk::InjectPointer(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  qk::InjectPointer(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The box when it shows (its status line is the sign).
HWND Box() {
  HWND box = GetActiveWindow();
  return box && GetDlgItem(box, 1051) ? box : nullptr;
}

// A step that waits for the box's end (its button then reads "OK"), keeps
// its status line and taps the button.
std::function<bool()> CloseWhenDone(std::string& status) {
  return [&status] {
    HWND b = Box();
    if (!b || Text(GetDlgItem(b, IDCANCEL)) != "OK") return false;
    status = Text(GetDlgItem(b, 1051));
    return TapWindow(GetDlgItem(b, IDCANCEL)), true;
  };
}

class TemplateBoxTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetCachedPaths();
    RegisterQuilletResources();
    qk::connmgr::UseHostNetwork();
    InitImagingFactory();
    ClearUrlDownloadAbort();
    g_steps.clear();
    docroot_ = qnet::MakeTempFolder("template-box");
  }
  void TearDown() override {
    if (host_) hostWnd_.Detach(), DestroyWindow(host_);
    qk::PumpMessages();
    qk::gdi::SetScreenConfig(qk::gdi::DefaultScreenConfig());
    SetTouchFlag(TRUE);
    ResetScreenDpi();
    ClearUrlDownloadAbort();
    ReleaseImagingFactory();
    qnet::RemoveTree(docroot_);
    DeviceTest::TearDown();
  }
  void Serve(const std::string& name, const std::string& bytes) { qtest::WriteHostFile(docroot_ + "/" + name, bytes); }
  void Open(BOOL touch) {
    qk::gdi::SetScreenConfig(touch ? qk::gdi::DefaultScreenConfig() : qk::gdi::KeyDeviceScreenConfig());
    ResetScreenDpi();
    qk::display::ConnectScreen();
    SetTouchFlag(touch);
    InitScreenDpi(0);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    host_ = qtest::CreateHostWindow(u"TemplateBoxHost", HostProc, w, h);
    ShowWindow(host_, SW_SHOW);
    hostWnd_.Attach(host_);
    qk::PumpMessages();
  }
  // Runs the box with the steps inside its loop; its result. Steps that
  // only guard against a failure may be left when the box ends by itself.
  INT_PTR RunBox(CDownloadDlg& box, std::vector<std::function<bool()>> steps, size_t guards = 0) {
    for (auto& s : steps) g_steps.push_back(std::move(s));
    g_stepStart = std::chrono::steady_clock::now();
    SetTimer(host_, kStepTimer, 2, nullptr);
    INT_PTR result = box.DoModal();
    EXPECT_LE(g_steps.size(), guards) << "the box closed before its steps ran";
    g_steps.clear();
    return result;
  }
  // The names in the program's "\Templates".
  std::vector<std::string> Templates() {
    std::vector<std::string> names;
    if (!fs::exists(Host(kTemplates))) return names;
    for (const auto& e : fs::directory_iterator(Host(kTemplates))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits for the end of every box's worker.
  bool WorkersEnd() {
    return qk::PumpMessagesUntil([] { return CDownloadDlg::GetRunningWorkers() == 0; }, 30000);
  }

  std::string docroot_;
  HWND host_ = nullptr;
  CWnd hostWnd_;
};

}  // namespace

// The whole list is fetched: blank lines skipped, "\r\n" line ends taken
// off, names that would leave "\Templates" (or name it) skipped, a big template
// whole although another operation's stop left the abort flag raised.
TEST_F(TemplateBoxTest, FetchesEveryPlainNameWholeAndSkipsNamesThatLeaveTheFolder) {
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot_), "nginx");
  const std::string big(300 * 1024, 'b');
  Serve("SampleChannels.xml", "<opml version=\"1.0\"><body/></opml>\n");
  Serve("OnlineTemplates.txt",
        "news.xml\r\n\r\n../evil.xml\n..\\evil2.xml\nsub/evil3.xml\nc:evil4.xml\n.\n\nbig.xml\r\nlast.xml");
  Serve("news.xml", "<template name=\"News\"/>\n");
  Serve("big.xml", big);
  Serve("last.xml", "<template name=\"Last\"/>\n");
  Serve("evil.xml", "outside");
  fs::create_directories(docroot_ + "/sub");
  Serve("sub/evil3.xml", "outside");
  ASSERT_TRUE(qtest::SetSettingString(u"SupportWebsite", qk::FromUtf8(nginx.Url("")).c_str()));
  WriteDeviceFile(u"\\Program Files\\Quillet\\OnlineTemplates.txt", "stale.xml\n");
  Open(TRUE);
  AbortUrlDownload();  // a refresh's stop, say: the box's transfers have a stop of their own

  CDownloadDlg box(&hostWnd_);
  std::string shownStatus;
  std::string error;
  bool sawBox = false;
  // The downloads from loopback can end, and the box close, before the
  // first step's timer comes: the steps are then left unrun.
  EXPECT_EQ(RunBox(box,
                   {[&] {
                      if (!Box()) return false;
                      sawBox = true;
                      shownStatus = Text(GetDlgItem(Box(), 1051));
                      return true;
                    },
                    // A box that stays with its error is closed.
                    CloseWhenDone(error)},
                   2),
            IDOK);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(box.m_bCancelled);
  EXPECT_FALSE(box.m_bFailed);
  if (sawBox) {
    EXPECT_FALSE(shownStatus.empty());
  }
  EXPECT_EQ(Templates(), (std::vector<std::string>{"big.xml", "last.xml", "news.xml"}));
  EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\Templates\\big.xml"), big);
  EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\SampleChannels.opml"), "<opml version=\"1.0\"><body/></opml>\n");
  // The list is gone once read; nothing lies beside the program folder.
  EXPECT_FALSE(DeviceFileExists(u"\\Program Files\\Quillet\\OnlineTemplates.txt"));
  for (const char16_t* outside : {u"\\Program Files\\evil.xml", u"\\Program Files\\Quillet\\evil.xml",
                                  u"\\Program Files\\Quillet\\Templates\\sub\\evil3.xml", u"\\evil2.xml"})
    EXPECT_FALSE(DeviceFileExists(outside)) << qk::ToUtf8(outside);
  // The unsafe names were never asked for; the others in the list's order.
  std::string log = nginx.WaitForLogLine("/last.xml");
  EXPECT_NE(log, "");
  const std::string all = nginx.AccessLog();
  EXPECT_EQ(all.find("evil"), std::string::npos) << all;
  EXPECT_LT(all.find("/SampleChannels.xml"), all.find("/OnlineTemplates.txt"));
  EXPECT_LT(all.find("/OnlineTemplates.txt"), all.find("/news.xml"));
  EXPECT_LT(all.find("/news.xml"), all.find("/big.xml"));
  EXPECT_LT(all.find("/big.xml"), all.find("/last.xml"));
  EXPECT_TRUE(WorkersEnd());
}

// When the first address has no sample channel list, the second address
// ("SecondSupportWebsite") is asked for it, and the template list and every
// template come from there too; when the second has none either, the box
// fails with the second answer's error and fetches nothing more.
TEST_F(TemplateBoxTest, TheSampleChannelListFallsBackToTheSecondAddressWhichServesTheRest) {
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot_), "nginx");
  fs::create_directories(docroot_ + "/first");
  fs::create_directories(docroot_ + "/second");
  Serve("first/OnlineTemplates.txt", "wrong.xml\n");
  Serve("first/wrong.xml", "<template name=\"Wrong\"/>\n");
  Serve("second/SampleChannels.xml", "<opml version=\"1.0\"><body/></opml>\n");
  Serve("second/OnlineTemplates.txt", "news.xml\nlast.xml\n");
  Serve("second/news.xml", "<template name=\"News\"/>\n");
  Serve("second/last.xml", "<template name=\"Last\"/>\n");
  ASSERT_TRUE(qtest::SetSettingString(u"SupportWebsite", qk::FromUtf8(nginx.Url("/first")).c_str()));
  ASSERT_TRUE(qtest::SetSettingString(u"SecondSupportWebsite", qk::FromUtf8(nginx.Url("/second")).c_str()));
  Open(TRUE);
  {
    CDownloadDlg box(&hostWnd_);
    std::string error;
    EXPECT_EQ(RunBox(box,
                     {CloseWhenDone(error)},
                     1),
              IDOK);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(box.m_bFailed);
    EXPECT_FALSE(box.m_bCancelled);
  }
  EXPECT_EQ(Templates(), (std::vector<std::string>{"last.xml", "news.xml"}));
  EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\SampleChannels.opml"), "<opml version=\"1.0\"><body/></opml>\n");
  ASSERT_NE(nginx.WaitForLogLine("/second/last.xml"), "");
  std::string all = nginx.AccessLog();
  EXPECT_LT(all.find("/first/SampleChannels.xml"), all.find("/second/SampleChannels.xml")) << all;
  EXPECT_LT(all.find("/second/SampleChannels.xml"), all.find("/second/OnlineTemplates.txt")) << all;
  EXPECT_LT(all.find("/second/news.xml"), all.find("/second/last.xml")) << all;
  EXPECT_EQ(all.find("/first/OnlineTemplates.txt"), std::string::npos) << all;
  EXPECT_TRUE(WorkersEnd());

  // The second address without the list either: the box fails.
  ASSERT_TRUE(qtest::SetSettingString(u"SecondSupportWebsite", qk::FromUtf8(nginx.Url("/first")).c_str()));
  DeleteFileW(u"\\Program Files\\Quillet\\SampleChannels.opml");
  CDownloadDlg box(&hostWnd_);
  std::string status;
  EXPECT_EQ(RunBox(box, {CloseWhenDone(status)}),
            IDCANCEL);
  EXPECT_EQ(status, "Error: HTTP/1.1 404 Not Found");
  EXPECT_TRUE(box.m_bFailed);
  EXPECT_FALSE(DeviceFileExists(u"\\Program Files\\Quillet\\SampleChannels.opml"));
  EXPECT_EQ(Templates(), (std::vector<std::string>{"last.xml", "news.xml"}));
  all = nginx.AccessLog();
  EXPECT_EQ(all.find("/first/OnlineTemplates.txt"), std::string::npos) << all;
  EXPECT_TRUE(WorkersEnd());
}

// A template the server does not have fails the box: what came before it
// stays, an older file of its name keeps what it held, nothing after it is
// asked for; the box shows the error until its button (now "OK") closes it.
TEST_F(TemplateBoxTest, AnErrorAnswerFailsTheBoxAndIsNeverStoredAsATemplate) {
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot_), "nginx");
  Serve("SampleChannels.xml", "<opml/>\n");
  Serve("OnlineTemplates.txt", "news.xml\nmissing.xml\nafter.xml\n");
  Serve("news.xml", "<template name=\"News\"/>\n");
  Serve("after.xml", "<template name=\"After\"/>\n");
  WriteDeviceFile(u"\\Program Files\\Quillet\\Templates\\missing.xml", "<template name=\"Kept\"/>\n");
  ASSERT_TRUE(qtest::SetSettingString(u"SupportWebsite", qk::FromUtf8(nginx.Url("")).c_str()));
  for (BOOL touch : {TRUE, FALSE}) {
    if (host_) hostWnd_.Detach(), DestroyWindow(host_), host_ = nullptr;
    Open(touch);
    CDownloadDlg box(&hostWnd_);
    RECT frame{};
    std::string status;
    EXPECT_EQ(RunBox(box, {[&] {
                HWND b = Box();
                if (!b || Text(GetDlgItem(b, IDCANCEL)) != "OK") return false;
                status = Text(GetDlgItem(b, 1051));
                GetWindowRect(b, &frame);
                qk::PumpMessages();
                qk::display::WriteScreenPng(qtest::PicturesDir() + (touch ? "/template-box-error-480x800.png"
                                                                          : "/template-box-error-240x320.png"));
                TapWindow(GetDlgItem(b, IDCANCEL));
                return true;
              }}),
              IDCANCEL);
    EXPECT_EQ(status, "Error: HTTP/1.1 404 Not Found");
    // The box lies inside the screen at either density, centred.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GT(frame.left, 0);
    EXPECT_LT(frame.right, w);
    EXPECT_LE(std::abs(frame.left + frame.right - w), 1) << touch;
    EXPECT_GT(frame.top, h / 4);
    EXPECT_TRUE(box.m_bFailed);
    EXPECT_TRUE(box.m_bCancelled);
    EXPECT_EQ(Templates(), (std::vector<std::string>{"missing.xml", "news.xml"}));
    EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\Templates\\missing.xml"), "<template name=\"Kept\"/>\n");
    EXPECT_EQ(nginx.AccessLog().find("/after.xml"), std::string::npos);
    EXPECT_TRUE(WorkersEnd());
  }
}

// While a template's answer stalls, Cancel closes the box at once and the
// window going away (as at the program's end) stops the worker too: the
// templates fetched before stay, the stalled one is not stored, nothing
// after it is asked for, and the worker ends without the box.
TEST_F(TemplateBoxTest, CancelAndTheWindowGoingStopAStalledDownload) {
  qnet::ScriptedServer server;
  QNET_REQUIRE_PEER(server.Start(R"({"rules": [
    {"path": "/SampleChannels.xml", "times": 0,
     "response": "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n<opml/>\n"},
    {"path": "/OnlineTemplates.txt", "times": 0,
     "response": "HTTP/1.1 200 OK\r\nContent-Length: 21\r\nConnection: close\r\n\r\na.xml\nslow.xml\nc.xml\n"},
    {"path": "/a.xml", "times": 0,
     "response": "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfine"},
    {"path": "/slow.xml", "times": 0, "hold": true,
     "response": "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nbegun"},
    {"path": "/c.xml", "times": 0,
     "response": "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnext"}
  ]})"),
                    "python3");
  ASSERT_TRUE(qtest::SetSettingString(u"SupportWebsite", qk::FromUtf8(server.Url("")).c_str()));
  auto stalled = [&] {
    int n = 0;
    for (const std::string& r : server.Requests()) n += r.rfind("GET /slow.xml ", 0) == 0;
    return n;
  };
  Open(TRUE);
  WriteDeviceFile(u"\\Program Files\\Quillet\\Templates\\slow.xml", "<template name=\"Kept\"/>\n");
  for (int round = 0; round < 2; ++round) {
    auto box = std::make_unique<CDownloadDlg>(&hostWnd_);
    std::string status;
    const INT_PTR result = RunBox(*box, {[&] {
      HWND b = Box();
      if (!b || stalled() <= round) return false;
      // The status names the template on its way.
      qk::PumpMessages();
      status = Text(GetDlgItem(b, 1051));
      if (status.find("slow.xml") == std::string::npos && status.find("bytes") == std::string::npos) return false;
      if (round == 0) TapWindow(GetDlgItem(b, IDCANCEL));
      else DestroyWindow(b);
      return true;
    }});
    if (round == 0) EXPECT_EQ(result, IDCANCEL);
    else EXPECT_NE(result, IDOK);
    EXPECT_TRUE(box->m_bCancelled) << round;
    EXPECT_FALSE(box->m_bFailed) << round;
    // The box stopped its own transfer and raised no stop of the program's.
    EXPECT_FALSE(IsUrlDownloadAborted()) << round;
    // The box goes while its worker may still come back from the transfer.
    box.reset();
    EXPECT_TRUE(WorkersEnd()) << round;
    // The stalled template's older copy stays as it was.
    EXPECT_EQ(Templates(), (std::vector<std::string>{"a.xml", "slow.xml"})) << round;
    EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\Templates\\a.xml"), "fine");
    EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\Templates\\slow.xml"), "<template name=\"Kept\"/>\n");
    for (const std::string& r : server.Requests()) EXPECT_NE(r.rfind("GET /c.xml ", 0), 0u) << round;
  }
  qk::PumpMessages();
}

// A template or the sample channel list whose body is cut short or too
// large fails the box and leaves the copy that was there as it was, byte for
// byte, and no part of the failed body beside it; so does a body that came
// whole but cannot be put in place (a folder stands at the template's
// name). A template that came whole before the failure replaces its copy;
// a failed sample list stops the box before any template.
TEST_F(TemplateBoxTest, AFailedDownloadKeepsTheCopyThatWasThere) {
  const std::string over = std::to_string(URL_DOWNLOAD_MAX_BYTES + 1);
  const std::string cut =
      R"("response": "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nbegun")";
  const std::string large = R"("body_size": )" + over +
                            R"(, "response": "HTTP/1.1 200 OK\r\nContent-Length: )" + over +
                            R"(\r\nConnection: close\r\n\r\n")";
  const std::string samples =
      R"("response": "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n<opml/>\n")";
  const std::string fine = R"("response": "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfine")";
  const char* reset = "Error: The connection with the server was reset";
  const char* tooLarge = "Error: The file size exceeds the limit allowed and cannot be saved.";
  const struct {
    const char* what;
    std::string samples, bad;  // the answers for the sample list and bad.xml
    bool folderInPlace;        // a folder stands at bad.xml's name
    const char* error;
  } cases[] = {
      {"a template cut short", samples, cut, false, reset},
      {"a template too large", samples, large, false, tooLarge},
      {"a sample list cut short", cut, fine, false, reset},
      {"a sample list too large", large, fine, false, tooLarge},
      {"a template whose place a folder takes", samples, fine, true,
       "Error: The file downloaded could not be stored."},
  };
  const char16_t* kSamples = u"\\Program Files\\Quillet\\SampleChannels.opml";
  const char16_t* kA = u"\\Program Files\\Quillet\\Templates\\a.xml";
  const char16_t* kBad = u"\\Program Files\\Quillet\\Templates\\bad.xml";
  const std::string kept = "<template name=\"Kept\"/>\n";
  Open(TRUE);
  for (const auto& c : cases) {
    qnet::ScriptedServer server;
    QNET_REQUIRE_PEER(server.Start(R"({"rules": [
      {"path": "/SampleChannels.xml", "times": 0, )" + c.samples + R"(},
      {"path": "/OnlineTemplates.txt", "times": 0,
       "response": "HTTP/1.1 200 OK\r\nContent-Length: 14\r\nConnection: close\r\n\r\na.xml\nbad.xml\n"},
      {"path": "/a.xml", "times": 0, )" + fine + R"(},
      {"path": "/bad.xml", "times": 0, )" + c.bad + R"(}
    ]})"),
                      "python3");
    // Both addresses lead to the server: the sample list fails at each.
    ASSERT_TRUE(qtest::SetSettingString(u"SupportWebsite", qk::FromUtf8(server.Url("")).c_str()));
    ASSERT_TRUE(qtest::SetSettingString(u"SecondSupportWebsite", qk::FromUtf8(server.Url("")).c_str()));
    WriteDeviceFile(kSamples, "old samples");
    WriteDeviceFile(kA, "old a");
    fs::remove_all(Host(kBad));
    if (c.folderInPlace) WriteDeviceFile(u"\\Program Files\\Quillet\\Templates\\bad.xml\\inside.txt", "inside");
    else WriteDeviceFile(kBad, kept);
    CDownloadDlg box(&hostWnd_);
    std::string status;
    EXPECT_EQ(RunBox(box, {CloseWhenDone(status)}),
              IDCANCEL)
        << c.what;
    EXPECT_EQ(status, c.error) << c.what;
    EXPECT_TRUE(box.m_bFailed) << c.what;
    EXPECT_TRUE(WorkersEnd()) << c.what;
    const bool samplesFailed = c.samples != samples;
    EXPECT_EQ(Templates(), (std::vector<std::string>{"a.xml", "bad.xml"})) << c.what;
    EXPECT_EQ(ReadDeviceFile(kSamples), samplesFailed ? "old samples" : "<opml/>\n") << c.what;
    EXPECT_EQ(ReadDeviceFile(kA), samplesFailed ? "old a" : "fine") << c.what;
    if (c.folderInPlace)
      EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Quillet\\Templates\\bad.xml\\inside.txt"), "inside") << c.what;
    else
      EXPECT_EQ(ReadDeviceFile(kBad), kept) << c.what;
    for (const auto& e : fs::recursive_directory_iterator(Host(u"\\Program Files\\Quillet")))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << c.what << " " << e.path();
  }
}
