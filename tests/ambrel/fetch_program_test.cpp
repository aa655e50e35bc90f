// Ambrel as a real child process: started by RunFetchProgram (and by hand
// for the command lines RunFetchProgram never builds) against nginx, the
// scripted server and tinyproxy on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "ambrel/fetch_program.h"
#include "common/connection.h"
#include "common/settings.h"
#include "common/url_download.h"
#include "kernel/kernel.h"
#include "kernel/process.h"
#include "served_pages.h"
#include "support/device_fixture.h"
#include "support/settings_registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A news page in UTF-8 whose article sits in a div of class "article";
// decoys in a script and in a comment.
const char kUtf8Page[] =
    "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\"><title>Le café</title>\n"
    "<script>var x = \"<div class='article'>fake</div>\"; if (a < b) {}</script>\n"
    "<link rel=\"stylesheet\" href=\"s.css\">\n</head>\n<body>\n"
    "<div id=\"menu\"><ul><li>Accueil<li>Monde</ul></div>\n"
    "<!-- <div class=\"article\">commented out</div> -->\n"
    "<div class=\"article\"><h2>Un été à Paris</h2><p>Première ligne — déjà.</p><img src=\"a.png\"/>"
    "<p>Deuxième ligne</p></div>\n<div class=\"footer\">pied</div>\n</body>\n</html>\n";
const char kUtf8Script[] =
    "var doc = new Document(article.url, \"utf-8\");\n"
    "var found = doc.getElementsByAttr(\"div\", \"class\", \"article\");\n"
    "if (found.length > 0)\n"
    "  article.body = Outer2InnerHTML(found[0].GetOuterHTML());\n";
const char kUtf8Article[] =
    "<h2>Un été à Paris</h2><p>Première ligne — déjà.</p><img src=\"a.png\"/><p>Deuxième ligne</p>";

// A table layout in windows-1251, walked tag by tag.
const char k1251Page[] =
    "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><TITLE>"
    "\xCD\xEE\xE2\xEE\xF1\xF2\xE8</TITLE></HEAD>\n<BODY><TABLE><TR><TD class=nav>\xCC\xE5\xED\xFE</TD>"
    "<TD id=text><H1>\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0</H1><P>\xCF\xE5\xF0\xE2\xFB\xE9 "
    "\xE0\xE1\xE7\xE0\xF6.<P>\xC2\xF2\xEE\xF0\xEE\xE9 \xE0\xE1\xE7\xE0\xF6.</P></TD></TR></TABLE></BODY></HTML>\n";
const char k1251Script[] =
    "URLDownload(article.url, \"windows-1251\");\n"
    "var pos = 0, body = \"\";\n"
    "for (;;) {\n"
    "  var name = GetNodeName(pos);\n"
    "  if (name == \"<END>\") break;\n"
    "  pos = GetNodeStartPos(pos);\n"
    "  if (name == \"TABLE\") {\n"
    "    var entries = GetNodeTree(\"TABLE\", pos).split(\"|\");\n"
    "    for (var i = 0; i < entries.length; i++) {\n"
    "      var f = entries[i].split(\",\");\n"
    "      if (f[2] == \"TD\" && GetNodeAttr(f[3], f[4]).indexOf(\"id=text\") > 0)\n"
    "        body = GetHTML(\"{outerHTML,\" + f[3] + \",\" + f[4] + \"}\");\n"
    "    }\n"
    "    break;\n"
    "  }\n"
    "  pos = pos + name.length + 1;\n"
    "}\n"
    "article.body = Outer2InnerHTML(body);\n";
const char k1251Article[] = "<H1>Привет, мир</H1><P>Первый абзац.<P>Второй абзац.</P>";

// Shift_JIS, walked from an element through its children.
const char kSjisPage[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"><title>"
    "\x93\xFA\x96{\x8C\xEA</title></head>\n<body><div id=\"main\"><h1>\x93\xFA\x96{\x8C\xEA\x82\xCC\x8B"
    "L\x8E\x96</h1><p>\x8D\xC5\x8F\x89\x82\xCC\x92i\x97\x8E\x81"
    "B</p><div class=\"ad\">\x8D"
    "L\x8D\x90</div><p>\x93\xF1\x94\xD4\x96\xDA\x82\xCC\x92i\x97\x8E\x81"
    "B</p></div></body></html>\n";
const char kSjisScript[] =
    "var doc = new Document(article.url, \"shift_jis\");\n"
    "var main = doc.getElementsByAttr(\"div\", \"id\", \"main\")[0];\n"
    "var out = \"\";\n"
    "var node = main.GetFirstChild();\n"
    "while (node != undefined) {\n"
    "  if (node.nodeName == \"H1\" || node.nodeName == \"P\") out += node.GetOuterHTML() + \"\\n\";\n"
    "  node = node.GetNextSibling();\n"
    "}\n"
    "article.body = out;\n";
const char kSjisArticle[] = "<h1>日本語の記事</h1>\n<p>最初の段落。</p>\n<p>二番目の段落。</p>\n";

class FetchProgramTest : public atest::ServedPagesTest {
 protected:
  static void SetUpTestSuite() {
    ServePages("ambrel-pages", {{"utf8.html", kUtf8Page}, {"cp1251.html", k1251Page}, {"sjis.html", kSjisPage}});
  }
  void SetUp() override {
    qtest::DeviceTest::SetUp();
    qk::SetProgramHost(u"Ambrel.exe", AMBREL_PATH);
    SetFetchProgramWait(60000, 5000);
    ClearUrlDownloadAbort();
    fs::create_directories(Host(u"\\ChannelData"));
    fs::create_directories(Host(u"\\Templates"));
  }
  void TearDown() override {
    SetFetchProgramWait(60000, 5000);
    qtest::DeviceTest::TearDown();
  }
  std::u16string Url(const std::string& path) { return qk::FromUtf8(nginx_->Url(path)); }

  DWORD Fetch(const std::u16string& url, LPCWSTR out, LPCWSTR script, CString* text = nullptr, BOOL proxy = FALSE) {
    DWORD code = 0x12345678;
    CString errorText;
    DWORD result = RunFetchProgram(url.c_str(), out, script, &code, errorText, proxy, nullptr);
    EXPECT_EQ(result, code);
    if (text) *text = errorText;
    return result;
  }
  // Starts Ambrel with a command line of our own; waits for its exit code.
  DWORD StartByHand(const std::u16string& line, DWORD timeoutMs = 20000) {
    std::u16string command = line;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Program Files\\Quillet\\Ambrel.exe", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &pi)) {
      ADD_FAILURE() << "Ambrel did not start";
      return 0xDEADBEEF;
    }
    DWORD code = qtest::WaitForExitCode(pi.hProcess, timeoutMs);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }
};

TEST_F(FetchProgramTest, DownloadModeAndEachFailureReachTheCallerWithTheirCodes) {
  CString text;
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\page.html", u""), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\page.html"), kUtf8Page);

  // Nothing listens: the downloader's own error number, with its text.
  EXPECT_EQ(Fetch(u"http://127.0.0.1:1/page.html", u"\\ChannelData\\none.html", u"", &text),
            static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_EQ(CString(u"A connection with the server could not be established"), text);
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\none.html"));

  // A body cut short is a failure, and leaves no file behind.
  qtest::ScriptedHttpServer scripted;
  ASSERT_TRUE(scripted.Start());
  DWORD truncated = Fetch(qk::FromUtf8(scripted.Url("/truncated")), u"\\ChannelData\\cut.html", u"");
  EXPECT_EQ(truncated, static_cast<DWORD>(ERROR_INTERNET_CONNECTION_RESET));
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\cut.html"));

  // A file that cannot be made, and no file at all.
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\Nowhere\\page.html", u""), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Fetch(Url("/utf8.html"), nullptr, u""), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Paths that lead out of the device root are refused before anything is fetched.
  std::string outside = qnet::MakeTempFolder("ambrel-outside");
  fs::create_directory_symlink(outside, Host(u"\\ChannelData") + "/out");
  EXPECT_EQ(Fetch(Url("/utf8.html?escape"), u"\\ChannelData\\out\\page.html", u""),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Fetch(Url("/utf8.html?escape"), u"\\..\\..\\page.html", u""), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(outside + "/page.html"));
  EXPECT_EQ(nginx_->AccessLog().find("escape"), std::string::npos);
  qnet::RemoveTree(outside);

  // A link in the file's own place leads out of the root just as well, also
  // when its target does not exist yet, or only at the end of a chain of
  // links; a link that stays inside is followed there.
  outside = qnet::MakeTempFolder("ambrel-outside");
  std::string data = Host(u"\\ChannelData");
  fs::create_symlink(outside + "/dangling.html", data + "/dangling.html");
  fs::create_symlink(fs::relative(outside, data) / "relative.html", data + "/relative.html");
  fs::create_symlink("hop.html", data + "/chain.html");
  fs::create_symlink(outside + "/chain.html", data + "/hop.html");
  for (const char16_t* path : {u"\\ChannelData\\dangling.html", u"\\ChannelData\\relative.html",
                               u"\\ChannelData\\chain.html"})
    EXPECT_EQ(Fetch(Url("/utf8.html?escape"), path, u""), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(nginx_->AccessLog().find("escape"), std::string::npos);
  fs::create_directory(data + "/Saved");
  fs::create_symlink("Saved/inside.html", data + "/inside.html");
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\inside.html", u""), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\Saved\\inside.html"), kUtf8Page);
  EXPECT_TRUE(fs::is_symlink(data + "/inside.html"));
  qnet::RemoveTree(outside);

  // Through the proxy of the settings.
  qnet::TinyProxy proxy;
  ASSERT_TRUE(proxy.Start());
  std::u16string proxyText = qk::FromUtf8("127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_TRUE(qtest::SetSettingString(u"NetAgencyIP", proxyText.c_str()));
  EXPECT_EQ(Fetch(Url("/utf8.html?proxied"), u"\\ChannelData\\p.html", u"", nullptr, TRUE), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\p.html"), kUtf8Page);
  EXPECT_NE(nginx_->WaitForLogLine("/utf8.html?proxied").find("tinyproxy"), std::string::npos);
}

TEST_F(FetchProgramTest, ScriptModeExtractsArticlesFromPagesInThreeEncodings) {
  struct Case {
    const char* page;
    const char16_t* script;
    const char* scriptText;
    const char16_t* output;
    const char16_t* article;
    const char* expected;
  };
  const Case cases[] = {
      {"/utf8.html", u"\\Templates\\Ch001.tpl", kUtf8Script, u"\\ChannelData\\Ch001-1.sft",
       u"\\ChannelData\\Ch001-1.htm", kUtf8Article},
      {"/cp1251.html", u"\\Templates\\Ch002.tpl", k1251Script, u"\\ChannelData\\Ch002-1.sft",
       u"\\ChannelData\\Ch002-1.htm", k1251Article},
      {"/sjis.html", u"\\Templates\\Ch003.tpl", kSjisScript, u"\\ChannelData\\Ch003-1.htm",
       u"\\ChannelData\\Ch003-1.htm", kSjisArticle},
  };
  for (const Case& c : cases) {
    WriteDeviceFile(c.script, c.scriptText);
    EXPECT_EQ(Fetch(Url(c.page), c.output, c.script), 0u) << c.page;
    EXPECT_EQ(ReadDeviceFile(c.article), c.expected) << c.page;
  }
  // A script saved as UTF-16 (with its mark) runs the same.
  std::string wide = "\xFF\xFE";
  for (char ch : std::string(kUtf8Script)) wide += std::string(1, ch) + std::string(1, '\0');
  WriteDeviceFile(u"\\Templates\\Ch004.tpl", wide);
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\Ch004-1.sft", u"\\Templates\\Ch004.tpl"), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\Ch004-1.htm"), kUtf8Article);

  // A missing script: success, and no article.
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\Ch005-1.sft", u"\\Templates\\Missing.tpl"), 0u);
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\Ch005-1.htm"));
  // Arguments after the script are ignored; "-P" is the switch in any case.
  std::u16string url = Url("/utf8.html");
  EXPECT_EQ(StartByHand(u"\"" + url + u"\" \\ChannelData\\Ch006-1.sft \\Templates\\Ch001.tpl extra more"), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\Ch006-1.htm"), kUtf8Article);
}

TEST_F(FetchProgramTest, ShortAndOddCommandLines) {
  std::u16string url = Url("/utf8.html?short");
  // A URL alone, the switch alone, nothing at all: nothing is fetched.
  EXPECT_EQ(StartByHand(u"\"" + url + u"\""), 0u);
  EXPECT_EQ(StartByHand(u"-p 127.0.0.1:1"), 0u);
  EXPECT_EQ(StartByHand(u""), 0u);
  EXPECT_EQ(nginx_->AccessLog().find("short"), std::string::npos);

  // "-P" selects download mode through that proxy.
  qnet::TinyProxy proxy;
  ASSERT_TRUE(proxy.Start());
  std::u16string proxied = Url("/utf8.html?upper");
  EXPECT_EQ(StartByHand(u"-P 127.0.0.1:" + qk::FromUtf8(std::to_string(proxy.port())) + u" \"" + proxied +
                        u"\" \\ChannelData\\upper.html"),
            0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\upper.html"), kUtf8Page);
  EXPECT_NE(nginx_->WaitForLogLine("/utf8.html?upper").find("tinyproxy"), std::string::npos);

  // A proxy text longer than the program keeps is cut, not overrun: the
  // download fails with an error code of its own, the program does not crash.
  std::u16string longProxy(300, u'a');
  DWORD code = StartByHand(u"-p " + longProxy + u" \"" + url + u"\" \\ChannelData\\long.html");
  EXPECT_NE(code, 0u);
  EXPECT_GT(code, 255u) << "ended by a signal?";
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\long.html"));
}

// Starts a child with the device root given (the test process keeps its own).
bool StartUnderRoot(qnet::ChildProcess& child, const std::string& root, const std::vector<std::string>& args,
                    bool output = false) {
  const char* saved = std::getenv("QUILLET_DEVICE_ROOT");
  const std::string savedRoot = saved ? saved : "";
  setenv("QUILLET_DEVICE_ROOT", root.c_str(), 1);
  const bool started = child.Start(args, output, "/dev/null");
  if (saved)
    setenv("QUILLET_DEVICE_ROOT", savedRoot.c_str(), 1);
  else
    unsetenv("QUILLET_DEVICE_ROOT");
  return started;
}

TEST_F(FetchProgramTest, AProgramThatCannotStartSaysSoAndEndsWithOne) {
  std::string notAFolder = root_ + "/plain-file";
  qtest::WriteHostFile(notAFolder, "x");
  qnet::ChildProcess child;
  ASSERT_TRUE(StartUnderRoot(child, notAFolder, {AMBREL_PATH, "http://127.0.0.1:1/", "x.html"}, true));
  EXPECT_EQ(child.ReadLine(), "Fatal Error: MFC initialization failed");
  int status = child.Wait();
  EXPECT_EQ(status, 1);
}

// In a network namespace of its own, with loopback only, the program finds
// no data connection: it asks for one, the connection cannot be made, and
// the released-connection broadcast that its own connection thread sends
// reaches its hidden dialog and ends the wait at once (not after the ten
// seconds the wait allows).
TEST_F(FetchProgramTest, WithoutADataConnectionTheReleasedBroadcastEndsTheWait) {
  qnet::ChildProcess probe;
  if (!probe.Start({"unshare", "-rn", "true"}, false, "/dev/null") || probe.Wait() != 0)
    GTEST_SKIP() << "no network namespaces here";
  qnet::ChildProcess child;
  auto start = Clock::now();
  ASSERT_TRUE(
      StartUnderRoot(child, root_, {"unshare", "-rn", AMBREL_PATH, "http://127.0.0.1:1/", "\\ChannelData\\x.html"}));
  int status = child.Wait();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(status, ERROR_INTERNET_CANNOT_CONNECT & 0xFF);  // the download then fails as it must
  // Well below the ten seconds of the wait, with room for a loaded machine
  // that starts the program slowly.
  EXPECT_LT(ms, 9000);
}

TEST_F(FetchProgramTest, StopBroadcastDuringAStalledDownloadEndsAmbrelWithMinusOnePromptly) {
  qtest::ScriptedHttpServer scripted;
  ASSERT_TRUE(scripted.Start());
  for (const char* path : {"/silent", "/mute"}) {
    size_t before = scripted.Requests().size();
    CString text;
    DWORD code = 0;
    PROCESS_INFORMATION pi{};
    ASSERT_EQ(RunFetchProgram(qk::FromUtf8(scripted.Url(path)).c_str(), u"\\ChannelData\\stalled.html", u"", &code,
                              text, FALSE, &pi),
              0u);
    // Wait (bounded) until the request has reached the server.
    for (int i = 0; i < 1000 && scripted.Requests().size() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(scripted.Requests().size(), before) << path;
    auto start = Clock::now();
    StopUrlDownload();  // no transfer of ours is open: the stop is broadcast
    DWORD exitCode = qtest::WaitForExitCode(pi.hProcess, 5000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(exitCode, 0xFFFFFFFFu) << path;
    EXPECT_LT(ms, 3000) << path;  // the stalled download alone would hold it for half a minute
    EXPECT_GE(ms, 240) << path;  // a quarter of a second after the message
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ClearUrlDownloadAbort();
  }
}

// The caller raises its stop right after starting the program, before the
// program can hear a broadcast: the broadcast is lost, but the stop event
// that the caller keeps raised meanwhile is seen once the program listens.
TEST_F(FetchProgramTest, AStopRaisedAsTheProgramStartsEndsItOnceItCanHear) {
  WriteDeviceFile(u"\\Templates\\loop.tpl", "for (;;) {}");
  // An event that is not raised stops nothing.
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, AMBREL_STOP_EVENT);
  ASSERT_NE(stop, nullptr);
  WriteDeviceFile(u"\\Templates\\Ch001.tpl", kUtf8Script);
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\Ch001-1.sft", u"\\Templates\\Ch001.tpl"), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\Ch001-1.htm"), kUtf8Article);
  for (int trial = 0; trial < 3; ++trial) {
    CString text;
    DWORD code = 0;
    PROCESS_INFORMATION pi{};
    ASSERT_EQ(RunFetchProgram(Url("/utf8.html").c_str(), u"\\ChannelData\\loop.sft", u"\\Templates\\loop.tpl",
                              &code, text, FALSE, &pi),
              0u);
    auto start = Clock::now();
    SetEvent(stop);
    StopUrlDownload();
    // A missed stop lets the loop run to the script's time limit and the
    // program end with 0; a heard one ends it with -1 a quarter second
    // after its hidden dialog exists. Making that dialog takes the program
    // well over a second when a sanitized build shares the machine with
    // three other test runs (5.2 s was seen): the bounds stay far below the
    // limit rather than near the usual start.
    DWORD exitCode = qtest::WaitForExitCode(pi.hProcess, AMBREL_SCRIPT_TIME_MS / 2);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(exitCode, 0xFFFFFFFFu) << "trial " << trial;
    EXPECT_LT(ms, static_cast<long long>(AMBREL_SCRIPT_TIME_MS / 3)) << "trial " << trial;
    if (exitCode == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ResetEvent(stop);
    ClearUrlDownloadAbort();
  }
  CloseHandle(stop);
}

// The hidden dialog's broadcasts, short of the end of the program: the
// connection statuses that end the wait for a connection, and the stop,
// which ends that wait too and stops a download.
TEST_F(FetchProgramTest, BroadcastsEndTheWaitForAConnection) {
  struct Case {
    UINT msg;
    WPARAM wParam;
    bool ends;  // the wait for a connection ends
    bool stops;
  };
  const Case cases[] = {
      {WM_CONNECTION_STATUS, CONNECTION_STATUS_ESTABLISHED, true, false},
      {WM_CONNECTION_STATUS, CONNECTION_STATUS_RELEASED, true, false},
      {WM_CONNECTION_STATUS, 0x24, false, false},
      {WM_URL_DOWNLOAD_PROGRESS, 0, false, false},
      {WM_URL_DOWNLOAD_END, 0, true, true},
  };
  for (const Case& c : cases) {
    ClearUrlDownloadAbort();
    OpenConnectionWait();
    if (c.ends) {
      // The program's main thread waits while the dialog's thread hears.
      auto wait = std::async(std::launch::async, [] { return WaitForConnection(30000); });
      EXPECT_EQ(HearBroadcast(c.msg, c.wParam), c.stops ? TRUE : FALSE) << c.msg << " " << c.wParam;
      ASSERT_EQ(wait.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.msg << " " << c.wParam;
      EXPECT_TRUE(wait.get()) << c.msg << " " << c.wParam;
    } else {
      EXPECT_FALSE(HearBroadcast(c.msg, c.wParam)) << c.msg << " " << c.wParam;
      EXPECT_FALSE(WaitForConnection(0)) << c.msg << " " << c.wParam;
    }
    EXPECT_EQ(IsUrlDownloadAborted(), c.stops ? TRUE : FALSE) << c.msg;
    CloseConnectionWait();
  }
  // Without a wait open a broadcast finds nothing to set.
  EXPECT_FALSE(WaitForConnection(0));
  EXPECT_FALSE(HearBroadcast(WM_CONNECTION_STATUS, CONNECTION_STATUS_ESTABLISHED));
  ClearUrlDownloadAbort();
}

TEST_F(FetchProgramTest, ScriptsThatThrowLoopOrAllocateWithoutEndDoNotTakeTheCallerDown) {
  WriteDeviceFile(u"\\Templates\\throw.tpl", "article.body = 'never'; throw new Error('broken template');");
  WriteDeviceFile(u"\\Templates\\syntax.tpl", "article.body = 'never' +;");
  WriteDeviceFile(u"\\Templates\\grow.tpl",
                  "var keep = [], s = 'x';\n"
                  "try { for (;;) { s = s + s + keep.length; keep.push(s); } }\n"
                  "catch (e) { keep = null; article.body = 'recovered: ' + e.message; }\n");
  WriteDeviceFile(u"\\Templates\\loop.tpl", "for (;;) {}");
  WriteDeviceFile(u"\\ChannelData\\a.sft", "an earlier output");

  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\a.sft", u"\\Templates\\throw.tpl"), 0u);
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\a.htm"));
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\b.sft", u"\\Templates\\syntax.tpl"), 0u);
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\b.htm"));

  auto start = Clock::now();
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\c.sft", u"\\Templates\\grow.tpl"), 0u);
  EXPECT_EQ(ReadDeviceFile(u"\\ChannelData\\c.htm"), "recovered: alloc failed");
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 20);

  // The caller's wait (60 seconds, made short here) ends a script that
  // never ends: the stop broadcast ends the program with -1.
  SetFetchProgramWait(1500, 5000);
  start = Clock::now();
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\d.sft", u"\\Templates\\loop.tpl"), 0xFFFFFFFFu);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(ms, 1500);
  EXPECT_LT(ms, 6000);  // a program that never heard the stop would still run after the 5 s grace
  EXPECT_FALSE(DeviceFileExists(u"\\ChannelData\\d.htm"));
  // This program's own transfers go on.
  EXPECT_FALSE(IsUrlDownloadAborted());
  SetFetchProgramWait(60000, 5000);
  EXPECT_EQ(Fetch(Url("/utf8.html"), u"\\ChannelData\\Ch001-2.sft", u"\\Templates\\throw.tpl"), 0u);
}

}  // namespace
