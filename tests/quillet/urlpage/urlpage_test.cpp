// The URL page of the new-channel wizard (typed feed URL), its one-field
// editor and its download box, driven by taps, keys and soft keys through
// the window layer. The page lives in a plain window standing in for the
// wizard, which records the wizard's messages; feeds come from nginx on
// loopback, an answer that never ends from the scripted server, and a
// refused connection from a closed port.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/url_download.h"
#include "display/display.h"
#include "gdi/image_codec.h"
#include "gdi/surface.h"
#include "kernel/resource.h"
#include "net/connmgr.h"
#include "net/urlfuncs.h"
#include "quillet/feeds/opml_xml.h"
#include "quillet/res/resources.h"
#include "quillet/new_channel/editor_dlg.h"
#include "quillet/new_channel/new_input_url_dlg.h"
#include "quillet/screens/screen_messages.h"
#include "quillet/ui/density.h"
#include "quillet/ui/touch_image.h"
#include "shell/aygshell.h"
#include "support/channel_list_file.h"
#include "support/device_fixture.h"
#include "support/host_window.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/screen_checks.h"
#include "support/settings_registry.h"
#include "user/input.h"
#include "ventrel/urlhelpers.h"

namespace {

const char16_t* kList = u"\\Program Files\\Quillet\\ChannelData\\Channels.opml";
const char16_t* kValidate = u"\\Program Files\\Quillet\\ChannelData\\Validate~.xml";
const char kFeed[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>  Loopback News \n</title>"
    "<item><title>One</title><link>http://127.0.0.1/1</link></item></channel></rss>\n";
constexpr UINT kStepTimer = 77;

// What the stand-in wizard received, and the steps run inside modal loops.
std::vector<UINT> g_messages;
std::deque<std::function<bool()>> g_steps;
HWND g_page = nullptr;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_WIZARD_INPUT_BACK || msg == WM_WIZARD_CHANNELS_ADDED || msg == WM_CLOSE) {
    g_messages.push_back(msg);
    return 1;
  }
  if (msg == WM_COMMAND) {
    // The wizard hands its soft key 1 (IDOK) to the page; other commands
    // (its back command) are recorded.
    if (LOWORD(wParam) == IDOK && g_page) return SendMessageW(g_page, WM_COMMAND, IDOK, 0);
    g_messages.push_back(LOWORD(wParam));
    return 0;
  }
  if (msg == WM_TIMER && wParam == kStepTimer) {
    // A step that is not ready comes again at the timer's next turn, in
    // whatever loop runs then (bounded by time).
    static auto start = std::chrono::steady_clock::now();
    static bool running = false;  // a step that pumps does not run itself again
    if (g_steps.empty() || running) return 0;
    running = true;
    const bool done = g_steps.front()();
    running = false;
    if (done) g_steps.pop_front(), start = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
      ADD_FAILURE() << "a scripted step never became ready", g_steps.clear();
    if (g_steps.empty()) KillTimer(hwnd, kStepTimer);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

using qtest::Text;

void TapScreen(POINT p) {
  qk::InjectPointer(WM_LBUTTONDOWN, p.x, p.y);
  qk::InjectPointer(WM_LBUTTONUP, p.x, p.y);
}

void TapWindow(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  TapScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Characters typed into the window with the focus.
void Type(const std::u16string& text) {
  for (char16_t c : text) PostMessageW(GetFocus(), WM_CHAR, c, 1);
}

void Key(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
  qk::PumpMessages();
}

std::string SoftKeyText(HWND bar, UINT command) {
  WCHAR buffer[64] = {0};
  TBBUTTONINFOW info{sizeof info, TBIF_TEXT, 0, 0, 0, 0, 0, 0, buffer, 64};
  SendMessageW(bar, TB_GETBUTTONINFO, command, reinterpret_cast<LPARAM>(&info));
  return qk::ToUtf8(buffer);
}

// The channels of the list file read back from disk: "category|title|url".
std::vector<std::string> ChannelsOnDisk() { return qtest::ChannelsOnDisk(kList); }

class UrlPageTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetCachedPaths();
    RegisterQuilletResources();
    SHInitExtraControls();
    qk::connmgr::UseHostNetwork();
    InitImagingFactory();
    ClearUrlDownloadAbort();
    g_messages.clear();
    g_steps.clear();
    CreateDirectoryW(u"\\Program Files\\Quillet\\ChannelData", nullptr);  // as the program's start leaves it
    qk::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
      boxes_.push_back(qk::ToUtf8(caption) + "|" + qk::ToUtf8(text) + "|" + std::to_string(type & 0xF0));
      return IDOK;
    });
    // Stand-ins for resources of other screens when the program has none
    // yet: the bar's OK and Cancel pictures, the wizard's soft keys.
    static std::deque<std::vector<uint8_t>> pngs;
    for (WORD id : {IDR_PNG_OK, IDR_PNG_OK_192, IDR_PNG_CANCEL, IDR_PNG_CANCEL_192}) {
      if (FindResourceW(nullptr, MAKEINTRESOURCEW(id), u"PNG")) continue;
      qk::gdi::EncodePng(32, 32, std::vector<uint32_t>(32 * 32, 0xFF40A040u), &pngs.emplace_back());
      qk::ResourceEntry entry{u"PNG", 0, id, nullptr, pngs.back().data(), pngs.back().size()};
      qk::RegisterResources(nullptr, &entry, 1);
    }
    if (!FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_WIZARD_MENU), RT_RCDATA)) {
      static std::vector<BYTE> bar;
      qk::shell::MenuBarButton ok, cancel;
      ok.command = IDOK;
      cancel.command = IDCANCEL;
      bar = qk::shell::BuildMenuBarResource(0, {ok, cancel});
      qk::ResourceEntry entry{nullptr, 10, IDR_WIZARD_MENU, nullptr, bar.data(), bar.size()};
      qk::RegisterResources(nullptr, &entry, 1);
    }
  }
  void TearDown() override {
    page_.reset();
    g_page = nullptr;
    if (host_) hostWnd_.Detach(), DestroyWindow(host_);
    opml_.reset();
    qk::PumpMessages();
    qk::SetMessageBoxHook(nullptr);
    qk::shell::ResetShell();
    SetTouchFlag(TRUE);
    qk::gdi::SetScreenConfig(qk::gdi::DefaultScreenConfig());
    ResetScreenDpi();
    ClearUrlDownloadAbort();
    ReleaseImagingFactory();
    DeviceTest::TearDown();
  }

  // The stand-in wizard below the task bar (and above the soft keys of a
  // key device); with a list, the page in mode 1 on it.
  void Open(BOOL touch, bool page = true, int mode = 1) {
    qk::gdi::SetScreenConfig(touch ? qk::gdi::DefaultScreenConfig() : qk::gdi::KeyDeviceScreenConfig());
    ResetScreenDpi();
    qk::display::ConnectScreen();
    SetTouchFlag(touch);
    InitScreenDpi(0);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN), bar = ScaleY(26);
    host_ = qtest::CreateHostWindow(u"UrlPageWizard", HostProc, w, h);
    MoveWindow(host_, 0, bar, w, h - bar - (touch ? 0 : bar), FALSE);
    ShowWindow(host_, SW_SHOW);
    hostWnd_.Attach(host_);
    if (!page) return;
    opml_ = std::make_unique<COpmlXML>(nullptr, nullptr, 1);
    opml_->SetPath(kList, 1);
    if (!opml_->Load(kList)) opml_->CreateEmpty();
    page_ = std::make_unique<CNewInputUrlDlg>(opml_.get(), mode, &hostWnd_);
    ASSERT_TRUE(page_->Create(IDD_INPUT_URL, &hostWnd_));
    g_page = page_->GetSafeHwnd();
    RECT client{};
    GetClientRect(host_, &client);
    page_->MoveWindow(0, 0, client.right, client.bottom, TRUE);
    page_->ShowWindow(SW_SHOW);
    page_->SetFocus();
    qk::PumpMessages();
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    CTouchMenuList* list = page_->GetRowList();
    for (int i = 0; list && i < list->GetItemCount(); ++i) rows.push_back(qk::ToUtf8(list->GetItem(i)->m_strText.str()));
    return rows;
  }
  // Taps the row with that id; its action runs when its timer is due.
  void TapRow(UINT id) {
    CTouchMenuList* list = page_->GetRowList();
    for (int i = 0; list && i < list->GetItemCount(); ++i) {
      CTouchListItem* item = list->GetItem(i);
      if (item->m_nCommandId != id) continue;
      POINT p{60, list->Scroller().GetRect().top + list->Scroller().GetOffset() + (item->m_nTop + item->m_nBottom) / 2};
      ClientToScreen(page_->GetSafeHwnd(), &p);
      return TapScreen(p);
    }
    FAIL() << "no row " << id;
  }
  void TapBarButton(int slot) {
    RECT bar = page_->GetButtonBar()->GetBarRect(), hit = page_->GetButtonBar()->GetButton(slot).hitRect;
    POINT p{bar.left + (hit.left + hit.right) / 2, bar.top + (hit.top + hit.bottom) / 2};
    ClientToScreen(page_->GetSafeHwnd(), &p);
    TapScreen(p);
    qk::PumpMessages();
  }
  // Runs steps inside the modal loops that follow, pumping until all ran.
  void Run(std::vector<std::function<bool()>> steps) {
    for (auto& s : steps) g_steps.push_back(std::move(s));
    SetTimer(host_, kStepTimer, 2, nullptr);
    EXPECT_TRUE(qk::PumpMessagesUntil([] { return g_steps.empty(); }, 30000));
    qk::PumpMessages();
  }
  // Taps a field's row; in the editor the text it opened with goes to
  // opened, and the whole text is replaced by text, then saved or not.
  void EditRow(UINT id, const std::u16string& text, bool save = true, std::string* opened = nullptr) {
    TapRow(id);
    Run({[=, this] {
           HWND editor = GetActiveWindow();
           if (!editor || editor == host_ || !GetDlgItem(editor, 1054)) return false;
           if (opened) *opened = Text(GetDlgItem(editor, 1054));
           SendDlgItemMessageW(editor, 1054, EM_SETSEL, 0, -1);
           Type(text);
           return true;
         },
         [=] { return qk::shell::PressSoftKey(save ? 2 : 1), true; }});
  }
  // Starts the title fetch of url; a failed fetch's box is closed with its
  // button once that reads "OK", and its status returned.
  std::string Fetch(const std::string& url, bool fails) {
    EditRow(INPUT_ROW_FIRST, qk::FromUtf8(url));
    TapRow(INPUT_ROW_THIRD);
    std::string status;
    if (fails)
      Run({[&] {
        HWND box = GetActiveWindow();
        if (!box || !GetDlgItem(box, 1051) || Text(GetDlgItem(box, IDCANCEL)) != "OK") return false;
        status = Text(GetDlgItem(box, 1051));
        qk::PumpMessages();
        qk::display::WriteScreenPng(qtest::PicturesDir() + "/urlpage-download-error-480x800.png");
        TapWindow(GetDlgItem(box, IDCANCEL));
        return true;
      }});
    return status;
  }
  void Picture(const std::string& name) {
    page_->Invalidate();
    qk::PumpMessages();
    ASSERT_TRUE(qk::display::WriteScreenPng(qtest::PicturesDir() + "/" + name));
  }
  bool Pump(const std::function<bool()>& done) { return qk::PumpMessagesUntil(done, 20000); }

  HWND host_ = nullptr;
  CWnd hostWnd_;
  std::unique_ptr<COpmlXML> opml_;
  std::unique_ptr<CNewInputUrlDlg> page_;
  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(UrlPageTest, TouchFieldsAreEditedFromHttpAndRefusedInsertionsKeepThem) {
  WriteDeviceFile(kList,
                  "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body nextID=\"120\">"
                  "<outline text=\"Others\" type=\"rss\" uniqueID=\"110\">"
                  "<outline text=\"Taken\" type=\"rss\" uniqueID=\"111\" xmlUrl=\"http://127.0.0.1/t\"/>"
                  "</outline></body></opml>\n");
  Open(TRUE);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"[ Tap for editing url... ]", "[ Tap for editing title... ]"}));
  EXPECT_FALSE(page_->GetInlineEdit().IsWindowVisible());
  Picture("urlpage-empty-480x800.png");

  // The empty URL is edited from "http://"; Save keeps the trimmed text,
  // Cancel the old value.
  std::string opened;
  EditRow(INPUT_ROW_FIRST, u"  http://127.0.0.1/other \t", true, &opened);
  EXPECT_EQ(opened, "http://");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"http://127.0.0.1/other", "[ Tap for editing title... ]",
                                               "Download Channel Title"}));
  EditRow(INPUT_ROW_FIRST, u"http://elsewhere/", false, &opened);
  EXPECT_EQ(opened, "http://127.0.0.1/other");
  EXPECT_EQ(page_->GetFirstField(), CString(u"http://127.0.0.1/other"));
  // Both fields show "Save"; a title the category holds already is refused.
  EditRow(INPUT_ROW_SECOND, u"taken ", true, &opened);
  EXPECT_EQ(opened, "");
  EXPECT_EQ(Rows().back(), "Save");
  TapRow(INPUT_ROW_SAVE);
  EXPECT_TRUE(Pump([&] { return boxes_.size() == 1; }));
  EXPECT_EQ(boxes_.back(), "Error|Insert Channel failed. Please check whether the channel exists or not.|16");
  // A URL that is no web address is refused before the list is asked.
  EditRow(INPUT_ROW_FIRST, u"http://");
  EditRow(INPUT_ROW_SECOND, u"Fresh");
  TapRow(INPUT_ROW_SAVE);
  EXPECT_TRUE(Pump([&] { return boxes_.size() == 2; }));
  EXPECT_EQ(boxes_.back(), "Error|The channel URL names no server.|16");
  EXPECT_EQ(page_->GetSecondField(), CString(u"Fresh"));
  EXPECT_EQ(ChannelsOnDisk(), std::vector<std::string>{"Others|Taken|http://127.0.0.1/t"});
  // The bar: Cancel goes back to the choice page, OK closes the wizard.
  EXPECT_TRUE(g_messages.empty());
  TapBarButton(4);
  TapBarButton(0);
  EXPECT_EQ(g_messages, (std::vector<UINT>{WM_WIZARD_INPUT_BACK, WM_CLOSE}));
}

// A feed the channel list holds already is never added a second time, from
// the URL page nor from the search results, whatever title it comes with:
// the page says so, and the channel stays as it was.
TEST_F(UrlPageTest, AFeedAlreadySubscribedIsLeftAsItIsAndThePageSaysSo) {
  const char* list =
      "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body nextID=\"120\">"
      "<outline text=\"Others\" type=\"rss\" uniqueID=\"110\">"
      "<outline text=\"Taken\" type=\"rss\" uniqueID=\"111\" xmlUrl=\"http://127.0.0.1/t\"/>"
      "</outline></body></opml>\n";
  WriteDeviceFile(kList, list);
  Open(TRUE);
  EditRow(INPUT_ROW_FIRST, u"http://127.0.0.1/t");
  EditRow(INPUT_ROW_SECOND, u"Another title");
  TapRow(INPUT_ROW_SAVE);
  EXPECT_TRUE(Pump([&] { return boxes_.size() == 1; }));
  EXPECT_EQ(boxes_.back(),
            "New Channel Wizard|This channel is already subscribed and was not added again:\nAnother title|64");
  EXPECT_EQ(page_->GetSecondField(), CString(u"Another title"));
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(ChannelsOnDisk(), std::vector<std::string>{"Others|Taken|http://127.0.0.1/t"});
  // A feed address that differs in letter case is another channel.
  EditRow(INPUT_ROW_FIRST, u"http://127.0.0.1/T");
  TapRow(INPUT_ROW_SAVE);
  EXPECT_TRUE(Pump([] { return g_messages.size() >= 2; }));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(ChannelsOnDisk(),
            (std::vector<std::string>{"Others|Taken|http://127.0.0.1/t", "Others|Another title|http://127.0.0.1/T"}));

  // The search: one result the list holds, under another title; one new.
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  std::filesystem::create_directories(docroot + "/ajax/services/feed");
  qtest::WriteHostFile(docroot + "/ajax/services/feed/find",
                       "{\"responseData\": {\"entries\":[{\"url\":\"http://127.0.0.1/t\",\"title\":\"Taken &amp; "
                       "renamed\",\"link\":\"\"},{\"url\":\"http://127.0.0.1/new\",\"title\":\"New one\","
                       "\"link\":\"\"}]}}");
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  ASSERT_TRUE(qtest::SetSettingString(u"FeedSearchHost",
                                      qk::FromUtf8("127.0.0.1:" + std::to_string(nginx.port())).c_str()));
  WriteDeviceFile(kList, list);
  page_.reset();
  g_messages.clear();
  boxes_.clear();
  opml_ = std::make_unique<COpmlXML>(nullptr, nullptr, 1);
  opml_->SetPath(kList, 1);
  ASSERT_TRUE(opml_->Load(kList));
  page_ = std::make_unique<CNewInputUrlDlg>(opml_.get(), 5, &hostWnd_);
  ASSERT_TRUE(page_->Create(IDD_INPUT_URL, &hostWnd_));
  g_page = page_->GetSafeHwnd();
  RECT client{};
  GetClientRect(host_, &client);
  page_->MoveWindow(0, 0, client.right, client.bottom, TRUE);
  page_->ShowWindow(SW_SHOW);
  qk::PumpMessages();
  EditRow(INPUT_ROW_FIRST, u"Harbour");
  TapRow(INPUT_ROW_THIRD);  // "Search online"
  ASSERT_TRUE(Pump([&] { return page_->GetResultUrls().GetCount() == 2 && !DeviceFileExists(kValidate); }));
  qk::PumpMessages();
  auto checked = [&](int row) {
    CTouchListItem* item = page_->GetRowList() ? page_->GetRowList()->GetItem(row) : nullptr;
    return item && item->m_nCheckValue == 1;
  };
  TapRow(INPUT_ROW_RESULT);
  ASSERT_TRUE(Pump([&] { return checked(1); }));
  TapRow(INPUT_ROW_RESULT + 1);
  ASSERT_TRUE(Pump([&] { return checked(2); }));
  TapBarButton(0);  // OK
  EXPECT_TRUE(Pump([&] { return g_messages.size() >= 2; }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "New Channel Wizard|This channel is already subscribed and was not added again:\nTaken & renamed|64");
  EXPECT_EQ(g_messages, (std::vector<UINT>{WM_WIZARD_CHANNELS_ADDED, WM_CLOSE}));
  EXPECT_EQ(ChannelsOnDisk(),
            (std::vector<std::string>{"Others|Taken|http://127.0.0.1/t", "Harbour|New one|http://127.0.0.1/new"}));
  qnet::RemoveTree(docroot);
}

// The editor starts from "http://" and a person types the whole address
// after it: Save keeps the address as meant (its own scheme, not a second
// "http://"), on both faces, and the title of the feed there is fetched
// ("Quotes &amp; Co" shows "Quotes & Co"). An address that cannot be
// fetched for what it is gets a box that says why, and no download starts.
TEST_F(UrlPageTest, AnAddressTypedAfterTheStartingHttpIsKeptAsMeantAndAnUnfetchableOneIsNamed) {
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  qtest::WriteHostFile(docroot + "/quotes.xml",
                       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quotes &amp; Co</title>"
                       "</channel></rss>\n");
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  const std::string url = nginx.Url("/quotes.xml");
  Open(TRUE);
  // Typed at the end of what the editor opens with.
  auto typeAfterStart = [&](const std::u16string& text) {
    TapRow(INPUT_ROW_FIRST);
    Run({[=, this] {
           HWND editor = GetActiveWindow();
           if (!editor || editor == host_ || !GetDlgItem(editor, 1054)) return false;
           SendDlgItemMessageW(editor, 1054, EM_SETSEL, 65535, 65535);
           Type(text);
           return true;
         },
         [] { return qk::shell::PressSoftKey(2), true; }});
  };
  typeAfterStart(u"HTTPS://secure.example/feed");
  EXPECT_EQ(page_->GetFirstField(), CString(u"HTTPS://secure.example/feed"));
  EditRow(INPUT_ROW_FIRST, u" ");  // emptied: the editor starts from "http://" again
  typeAfterStart(qk::FromUtf8(url));
  EXPECT_EQ(qk::ToUtf8(page_->GetFirstField().str()), url);
  // A host with a port, or a user before the host, is no scheme.
  EditRow(INPUT_ROW_FIRST, u"http://localhost:8080/feed");
  EXPECT_EQ(page_->GetFirstField(), CString(u"http://localhost:8080/feed"));
  EditRow(INPUT_ROW_FIRST, u"http://user:secret@127.0.0.1/feed");
  EXPECT_EQ(page_->GetFirstField(), CString(u"http://user:secret@127.0.0.1/feed"));

  EditRow(INPUT_ROW_FIRST, u" ");  // emptied: the editor starts from "http://" again
  typeAfterStart(qk::FromUtf8(url));
  TapRow(INPUT_ROW_THIRD);
  EXPECT_TRUE(Pump([&] { return page_->GetSecondField() == CString(u"Quotes & Co"); }))
      << qk::ToUtf8(page_->GetSecondField().str());
  EXPECT_TRUE(boxes_.empty());

  // Another scheme, and no server: the box names the fault at once.
  const std::pair<const char16_t*, const char*> unfetchable[] = {
      {u"ftp://127.0.0.1/quotes.xml", "Error|The channel URL must begin with http:// or https://.|16"},
      {u"http:///quotes.xml", "Error|The channel URL names no server.|16"},
      {u"https://", "Error|The channel URL names no server.|16"},
      // A port or a user with no server name before the path names none.
      {u"http://:%PORT%/quotes.xml", "Error|The channel URL names no server.|16"},
      {u"http://user@:%PORT%/quotes.xml", "Error|The channel URL names no server.|16"},
      {u"http://?/quotes.xml", "Error|The channel URL names no server.|16"},
  };
  const std::u16string port = qk::FromUtf8(url.substr(url.rfind(':') + 1, url.find('/', 7) - url.rfind(':') - 1));
  for (const auto& [pattern, box] : unfetchable) {
    std::u16string address = pattern;
    if (size_t at = address.find(u"%PORT%"); at != std::u16string::npos) address.replace(at, 6, port);
    EditRow(INPUT_ROW_FIRST, address);
    const size_t before = boxes_.size();
    TapRow(INPUT_ROW_THIRD);
    EXPECT_TRUE(Pump([&] { return boxes_.size() == before + 1; }));
    EXPECT_EQ(boxes_.back(), box);
    EXPECT_EQ(GetActiveWindow(), host_);  // no download box
    EXPECT_EQ(page_->GetSecondField(), CString(u"Quotes & Co"));
  }
  // The server was asked once, for the one address that can be fetched.
  ASSERT_NE(nginx.WaitForLogLine("/quotes.xml"), "");
  const std::string log = nginx.AccessLog();
  EXPECT_EQ(log.find("quotes.xml", log.find("quotes.xml") + 1), std::string::npos) << log;
  qnet::RemoveTree(docroot);
}

TEST_F(UrlPageTest, KeyDeviceKeepsAWholeAddressTypedAfterTheStartingHttp) {
  Open(FALSE);
  HWND edit = page_->GetInlineEdit().GetSafeHwnd();
  ASSERT_TRUE(Pump([&] { return GetFocus() == edit; }));
  ASSERT_EQ(Text(edit), "http://");
  Type(u"https://secure.example/feed");
  qk::PumpMessages();
  Key(VK_DOWN);
  EXPECT_EQ(page_->GetFirstField(), CString(u"https://secure.example/feed"));
  Key(VK_UP);
  EXPECT_EQ(Text(edit), "https://secure.example/feed");
}

TEST_F(UrlPageTest, TheEditorIgnoresEnterMasksPasswordsAndCancels) {
  Open(TRUE, false);
  for (BOOL password : {TRUE, FALSE}) {
    CEditorDlg editor(password, u"secret", nullptr);
    std::string seen;
    g_steps.push_back([&] {
      HWND dlg = GetActiveWindow(), edit = GetDlgItem(dlg, password ? 1055 : 1054);
      if (!edit) return false;
      bool sipPref = false;
      for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR name[32] = {0};
        GetClassNameW(c, name, 32);
        sipPref = sipPref || std::u16string(name) == WC_SIPPREF;
      }
      HWND bar = SHFindMenuBar(dlg);
      seen = Text(dlg) + "|" + SoftKeyText(bar, ID_EDITOR_BACK) + "/" + SoftKeyText(bar, ID_EDITOR_FINISH) + "|" +
             std::to_string(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0)) + "|" + std::to_string(sipPref) + "|" +
             std::to_string(GetFocus() == edit && IsWindowVisible(edit) &&
                            !IsWindowVisible(GetDlgItem(dlg, password ? 1054 : 1055)));
      Type(u"x");
      Key(VK_RETURN);  // neither a new line nor the end
      return true;
    });
    g_steps.push_back([] { return qk::shell::PressSoftKey(1), true; });
    SetTimer(host_, kStepTimer, 2, nullptr);
    EXPECT_EQ(editor.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, password ? "Quillet Reach|Cancel/Save|42|0|1" : "Quillet Reach|Cancel/Save|0|1|1");
    EXPECT_EQ(editor.GetText(), CString(u"secretx"));  // its own copy: callers drop it after Cancel
  }
}

TEST_F(UrlPageTest, TitleFetchesFailCancelOrReadTheTitleAndSaveAddsTheChannel) {
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  qtest::WriteHostFile(docroot + "/feed.xml", kFeed);
  qtest::WriteHostFile(docroot + "/page.html", "<html><head><title>No feed</title></head><body>Hi</body></html>\n");
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  qtest::ScriptedHttpServer slow;
  QNET_REQUIRE_PEER(slow.Start(), "python3");
  Open(TRUE);
  EditRow(INPUT_ROW_SECOND, u"Kept title");

  // A 404 and a refused connection: the box says why; nothing changes.
  const std::string refused = "http://127.0.0.1:" + std::to_string(qnet::FreeLoopbackPort()) + "/feed.xml";
  EXPECT_EQ(Fetch(nginx.Url("/missing.xml"), true), "Error: HTTP/1.1 404 Not Found");
  EXPECT_EQ(Fetch(refused, true).rfind("Error: A connection with the server could not be established", 0), 0u);
  // Cancel while the server holds its answer.
  EditRow(INPUT_ROW_FIRST, qk::FromUtf8(slow.Url("/silent")));
  TapRow(INPUT_ROW_THIRD);
  Run({[&] {
    HWND box = GetActiveWindow();
    if (!box || !GetDlgItem(box, 1051) || !slow.WaitForRequest("/silent", 0)) return false;
    return TapWindow(GetDlgItem(box, IDCANCEL)), true;
  }});
  EXPECT_EQ(page_->GetSecondField(), CString(u"Kept title"));
  EXPECT_FALSE(DeviceFileExists(kValidate));
  EXPECT_FALSE(IsUrlDownloadAborted());  // the cancel stopped the box's own transfer alone
  // A page that is no feed: empty title.
  Fetch(nginx.Url("/page.html"), false);
  EXPECT_TRUE(Pump([&] { return page_->GetSecondField().IsEmpty(); }));
  EXPECT_EQ(Rows().size(), 3u);
  Fetch(nginx.Url("/feed.xml"), false);
  EXPECT_TRUE(Pump([&] { return page_->GetSecondField() == CString(u"Loopback News"); }));
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_FALSE(DeviceFileExists(kValidate));
  EXPECT_TRUE(g_messages.empty());
  EXPECT_FALSE(DeviceFileExists(kList));
  Picture("urlpage-fetched-480x800.png");

  TapRow(INPUT_ROW_SAVE);
  EXPECT_TRUE(Pump([] { return g_messages.size() >= 2; }));
  EXPECT_EQ(g_messages, (std::vector<UINT>{WM_WIZARD_CHANNELS_ADDED, WM_CLOSE}));
  EXPECT_EQ(ChannelsOnDisk(), std::vector<std::string>{"Others|Loopback News|" + nginx.Url("/feed.xml")});
  EXPECT_TRUE(boxes_.empty());
  qnet::RemoveTree(docroot);
}

TEST_F(UrlPageTest, KeyDeviceTypesInPlaceFetchesAndAddsWithTheSoftKey) {
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  qtest::WriteHostFile(docroot + "/feed.xml", kFeed);
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  const std::string url = nginx.Url("/feed.xml");
  Open(FALSE);
  HWND bar = SHFindMenuBar(host_);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(page_->GetButtonBar(), nullptr);
  EXPECT_EQ(SoftKeyText(bar, IDOK) + "/" + SoftKeyText(bar, ID_WIZARD_BACK), "Add Channel/Cancel");
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, IDOK, 0));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"[ url ]", "[ title ]"}));
  // The edit lies over the selected first row from "http://" and takes the
  // focus after the start.
  HWND edit = page_->GetInlineEdit().GetSafeHwnd();
  EXPECT_TRUE(Pump([&] { return GetFocus() == edit; }));
  EXPECT_EQ(Text(edit), "http://");
  RECT r{};
  GetWindowRect(edit, &r);
  POINT origin{0, 0};
  ClientToScreen(page_->GetSafeHwnd(), &origin);
  EXPECT_EQ(r.left - origin.x, 24 + 8);
  EXPECT_EQ(r.top - origin.y, 29 + 3);
  Picture("urlpage-empty-240x320.png");

  Type(qk::FromUtf8(url.substr(7) + "z"));
  Key(VK_ESCAPE);  // the Back key deletes one character
  EXPECT_EQ(Text(edit), url);
  Key(VK_DOWN);  // stores the URL and moves to the title
  EXPECT_EQ(page_->GetFirstField(), CString(qk::FromUtf8(url).c_str()));
  EXPECT_EQ(Text(edit), "");
  Key(VK_DOWN);  // "Download Channel Title" has no edit; Enter runs it
  EXPECT_FALSE(IsWindowVisible(edit));
  Key(VK_RETURN);
  EXPECT_TRUE(Pump([&] { return !page_->GetSecondField().IsEmpty(); }));
  qk::PumpMessages();
  // The edit opens on the fetched title; with both fields the soft key
  // adds, and no "Save" row is shown.
  EXPECT_EQ(page_->GetRowList()->GetSelected()->m_nCommandId, static_cast<UINT>(INPUT_ROW_SECOND));
  EXPECT_EQ(Text(edit), "Loopback News");
  EXPECT_EQ(Rows(), (std::vector<std::string>{url, "Loopback News", "Download Channel Title"}));
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, IDOK, 0));
  Picture("urlpage-fetched-240x320.png");

  Type(u" 2 ");  // what the edit still holds is stored by the soft key
  ASSERT_TRUE(qk::shell::PressSoftKey(1));
  EXPECT_TRUE(Pump([] { return g_messages.size() >= 2; }));
  EXPECT_EQ(ChannelsOnDisk(), std::vector<std::string>{"Others|Loopback News 2|" + url});
  ASSERT_TRUE(qk::shell::PressSoftKey(2));  // the wizard's back command
  qk::PumpMessages();
  EXPECT_EQ(g_messages, (std::vector<UINT>{WM_WIZARD_CHANNELS_ADDED, WM_CLOSE, ID_WIZARD_BACK}));
  qnet::RemoveTree(docroot);
}

// Addresses as people type them: those no download can use are named at
// once ("names no server") and nothing is fetched for them; the others are
// fetched from the loopback server. The splitter of the Internet API and
// the downloads' own splitter accept exactly what the page accepts.
TEST_F(UrlPageTest, AnAddressNoDownloadCanUseIsNamedAndNothingIsFetched) {
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  struct Case {
    const char16_t* pattern;
    const char* file;  // the feed's file, whose title is its name
    bool accepted;
    // The length "%PAD%" fills the path to, with the query, as written.
    size_t pathLength = 0;
    const char* problem = "The channel URL names no server.";
  } cases[] = {
      {u"http://[]/%FILE%", "r1.xml", false},
      {u"http://[::1]0:%PORT%/%FILE%", "r2.xml", false},
      {u"https://a\\@[/%FILE%", "r3.xml", false},
      {u"http://127.0.0.1:%PORT%a/%FILE%", "r4.xml", false},
      {u"http://127.0.0.1:99999/%FILE%", "r5.xml", false},
      {u"http://127.0.0.1:0/%FILE%", "r6.xml", false},
      {u"http://127.0.0.1:65536/%FILE%", "r7.xml", false},
      {u"http://127.0.0.1\u0085:%PORT%/%FILE%", "r8.xml", false},
      {u"http://[fe80::1%eth0]:%PORT%/%FILE%", "r9.xml", false},
      {u"http://127.0.0.1:%PORT%:1/%FILE%", "r10.xml", false},
      {u"http://127.0.0.1\\%FILE%", "r11.xml", false},
      {u"http://%2F.0.0.1:%PORT%/%FILE%", "r12.xml", false},
      {u"HTTP://127.0.0.1:%PORT%/%FILE%", "a1.xml", true},
      {u"http://%31%32%37.0.0.1:%PORT%/%FILE%", "a2.xml", true},
      {u"http://us@er:p@ss@127.0.0.1:%PORT%/%FILE%", "a3.xml", true},
      {u"http://127.0.0.1:0%PORT%/%FILE%", "a4.xml", true},
      // The downloads take a path and query of 2084 characters as they
      // escape them, and no more.
      {u"http://127.0.0.1:%PORT%/%FILE%?%PAD%", "a5.xml", true, 2084},
      {u"http://127.0.0.1:%PORT%/%FILE%?%PAD%", "r13.xml", false, 2085, "The channel URL is too long."},
      {u"http://127.0.0.1:%PORT%/%FILE%?%PAD%", "r 14.xml", false, 2084, "The channel URL is too long."},
  };
  for (const Case& c : cases)
    qtest::WriteHostFile(docroot + "/" + c.file, std::string("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>") +
                                                     c.file + "</title></channel></rss>\n");
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  const std::u16string port = qk::FromUtf8(std::to_string(nginx.port()));
  Open(TRUE);
  for (const Case& c : cases) {
    std::u16string address = c.pattern;
    if (size_t at = address.find(u"%PORT%"); at != std::u16string::npos) address.replace(at, 6, port);
    if (size_t at = address.find(u"%FILE%"); at != std::u16string::npos) address.replace(at, 6, qk::FromUtf8(c.file));
    if (size_t at = address.find(u"%PAD%"); at != std::u16string::npos) {
      const size_t path = address.find(u'/', address.find(u"://") + 3);
      address.replace(at, 5, c.pathLength - (address.size() - 5 - path), u'q');
    }
    const std::string shown = qk::ToUtf8(address);
    const bool named = CNewInputUrlDlg::UrlProblem(address.c_str()) != nullptr;
    EXPECT_EQ(!named, c.accepted) << shown;
    // The splitters agree with the page.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    // (Its pointers into the text know no bound of length.)
    EXPECT_EQ(InternetCrackUrlW(address.c_str(), 0, 0, &parts) != FALSE, c.accepted || c.pathLength > 0) << shown;
    int kind = 0;
    CString host, path;
    WORD crackedPort = 0;
    EXPECT_EQ(CrackUrl(address.c_str(), kind, host, path, crackedPort) != FALSE, c.accepted) << shown;
    if (c.accepted) {
      EXPECT_EQ(crackedPort, nginx.port()) << shown;
    }

    // A refused address the page lets through would start a download that
    // waits for its box to be closed: the case has failed already.
    if (!c.accepted && !named) continue;
    EditRow(INPUT_ROW_FIRST, address);
    ASSERT_EQ(qk::ToUtf8(page_->GetFirstField().str()), shown);
    const size_t before = boxes_.size();
    TapRow(INPUT_ROW_THIRD);
    if (c.accepted) {
      // The title arrives, or the download box says the fetch failed (and
      // is closed with its button).
      std::string failed;
      Run({[&] {
        if (page_->GetSecondField() == CString(qk::FromUtf8(c.file).c_str())) return true;
        HWND box = GetActiveWindow();
        if (!box || !GetDlgItem(box, 1051) || Text(GetDlgItem(box, IDCANCEL)) != "OK") return false;
        failed = Text(GetDlgItem(box, 1051));
        TapWindow(GetDlgItem(box, IDCANCEL));
        return true;
      }});
      EXPECT_EQ(failed, "") << shown;
      EXPECT_EQ(page_->GetSecondField(), CString(qk::FromUtf8(c.file).c_str())) << shown;
      EXPECT_EQ(boxes_.size(), before) << shown;
    } else {
      EXPECT_TRUE(Pump([&] { return boxes_.size() == before + 1; })) << shown;
      EXPECT_EQ(boxes_.back(), std::string("Error|") + c.problem + "|16") << shown;
      EXPECT_EQ(GetActiveWindow(), host_) << "a download box for " << shown;
    }
  }
  // Every accepted feed was asked for; no refused one ever was.
  for (const Case& c : cases)
    if (c.accepted) {
      EXPECT_NE(nginx.WaitForLogLine(std::string("/") + c.file), "") << c.file;
    }
  const std::string log = nginx.AccessLog();
  for (const Case& c : cases)
    EXPECT_EQ(log.find(std::string("/") + c.file + (c.pathLength ? "?" : "\n")) != std::string::npos, c.accepted)
        << c.file << "\n" << log;
  // An empty port is the scheme's default: accepted, split as port 80.
  EXPECT_EQ(CNewInputUrlDlg::UrlProblem(u"http://feeds.example:/x"), nullptr);
  EXPECT_EQ(CNewInputUrlDlg::UrlProblem(u"HTTPS://[::1]:/x"), nullptr);
  int kind = 0;
  CString host, path;
  WORD crackedPort = 0;
  ASSERT_TRUE(CrackUrl(u"http://feeds.example:/x", kind, host, path, crackedPort));
  EXPECT_EQ(crackedPort, 80);
  EXPECT_EQ(host, CString(u"feeds.example"));
  qnet::RemoveTree(docroot);
}

// The search's reply names one new feed twice, spelt otherwise, and a feed
// the list holds under another spelling: checking all adds the new feed
// once, and the box names only the one the list held.
TEST_F(UrlPageTest, SearchResultsSpeltOtherwiseAddOneChannelAndNameTheHeldFeedOnce) {
  WriteDeviceFile(kList,
                  "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body nextID=\"120\">"
                  "<outline text=\"Others\" type=\"rss\" uniqueID=\"110\">"
                  "<outline text=\"Taken\" type=\"rss\" uniqueID=\"111\" xmlUrl=\"http://127.0.0.1/t\"/>"
                  "</outline></body></opml>\n");
  const std::string docroot = qnet::MakeTempFolder("urlpage");
  std::filesystem::create_directories(docroot + "/ajax/services/feed");
  qtest::WriteHostFile(docroot + "/ajax/services/feed/find",
                       "{\"responseData\": {\"entries\":["
                       "{\"url\":\"http://127.0.0.1/new\",\"title\":\"New one\",\"link\":\"\"},"
                       "{\"url\":\"HTTP://127.0.0.1:80/new\",\"title\":\"New again\",\"link\":\"\"},"
                       "{\"url\":\"http://127.0.0.1:/t\",\"title\":\"Taken spelt otherwise\",\"link\":\"\"}]}}");
  qtest::NginxServer nginx;
  QNET_REQUIRE_PEER(nginx.Start(docroot), "nginx");
  ASSERT_TRUE(qtest::SetSettingString(u"FeedSearchHost",
                                      qk::FromUtf8("127.0.0.1:" + std::to_string(nginx.port())).c_str()));
  Open(TRUE, true, 5);
  EditRow(INPUT_ROW_FIRST, u"Harbour");
  TapRow(INPUT_ROW_THIRD);  // "Search online"
  ASSERT_TRUE(Pump([&] { return page_->GetResultUrls().GetCount() == 3 && !DeviceFileExists(kValidate); }));
  qk::PumpMessages();
  auto checked = [&](int row) {
    CTouchListItem* item = page_->GetRowList() ? page_->GetRowList()->GetItem(row) : nullptr;
    return item && item->m_nCheckValue == 1;
  };
  for (int i = 0; i < 3; ++i) {
    TapRow(INPUT_ROW_RESULT + i);
    ASSERT_TRUE(Pump([&] { return checked(1 + i); })) << i;
  }
  TapBarButton(0);  // OK
  EXPECT_TRUE(Pump([&] { return g_messages.size() >= 2; }));
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "New Channel Wizard|This channel is already subscribed and was not added again:\n"
                        "Taken spelt otherwise|64"}));
  EXPECT_EQ(ChannelsOnDisk(),
            (std::vector<std::string>{"Others|Taken|http://127.0.0.1/t", "Harbour|New one|http://127.0.0.1/new"}));
  qnet::RemoveTree(docroot);
}
