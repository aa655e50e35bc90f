#include "quillet/refresh/download_job.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/file_replace.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/url_download.h"
#include "kernel/kernel.h"
#include "net/urlfuncs.h"
#include "quillet/feeds/image_sources.h"
#include "quillet/feeds/item_store.h"
#include "quillet/feeds/load_text.h"
#include "quillet/refresh/refresh_state.h"

namespace {

BOOL NeverStop() { return FALSE; }

// "<folder>\Ch%03d.bin" beside the page.
CString StorePath(const CString& pagePath, int channel) {
  int slash = pagePath.ReverseFind(u'\\');
  CString path = slash >= 0 ? pagePath.Left(slash) : CString();
  CString name;
  name.Format(u"\\Ch%03d.bin", channel);
  return path + name;
}

CString ThumbnailPathOf(const CString& pagePath) {
  CString lower(pagePath);
  lower.MakeLower();
  int at = lower.ReverseFind(u'.');
  if (at >= 0 && lower.Mid(at) == CString(u".htm")) return pagePath.Left(at) + u".bmp";
  return pagePath + u".bmp";
}

bool IsAsciiAlnum(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

CDownloadJob::CDownloadJob(LPCWSTR link, LPCWSTR pagePath, LPCWSTR templatePath, int option, int channel,
                           int useProxy, JobStopCallback stop, HWND notify)
    : m_hNotify(notify),
      m_strLink(link),
      m_strPagePath(pagePath),
      m_strTemplatePath(templatePath),
      m_nChannel(channel),
      m_nOption(option),
      m_nUseProxy(useProxy),
      m_pStop(stop ? stop : NeverStop) {}

CDownloadJob::~CDownloadJob() = default;

CString CDownloadJob::ResolveImageUrl(const CString& link, const CString& reference) {
  // A source of blanks only names no picture, not the page itself.
  if (TrimmedReference(reference.str()).IsEmpty()) return CString();
  return CString(ResolveInternetAddress(link.str(), reference.str()).c_str());
}

CString CDownloadJob::TrimmedReference(const std::u16string& value) {
  // As an address is read: control characters and blanks at either end
  // dropped, tabs and line ends inside taken out.
  size_t from = 0, end = value.size();
  while (from < end && value[from] <= 0x20) ++from;
  while (end > from && value[end - 1] <= 0x20) --end;
  std::u16string reference;
  for (size_t i = from; i < end; ++i)
    if (value[i] != u'\t' && value[i] != u'\n' && value[i] != u'\r') reference += value[i];
  return CString(std::move(reference));
}

CString CDownloadJob::ImageAddress(const CString& link, const CString& reference) {
  if (reference.IsEmpty()) return CString();
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  // Only web pictures are fetched; "data:" and every other scheme stay.
  if ((reference[0] >= u'a' && reference[0] <= u'z') || (reference[0] >= u'A' && reference[0] <= u'Z')) {
    int i = 1;
    while (i < reference.GetLength() &&
           (IsAsciiAlnum(reference[i]) || reference[i] == u'+' || reference[i] == u'-' || reference[i] == u'.'))
      ++i;
    if (i < reference.GetLength() && reference[i] == u':') {
      CString scheme = reference.Left(i);
      scheme.MakeLower();
      if (scheme != CString(u"http") && scheme != CString(u"https")) return CString();
    }
  }
  return ResolveImageUrl(link, reference);
}

CString CDownloadJob::ImageExtension(const CString& reference) {
  int end = reference.FindOneOf(u"?#\"'");
  CString path = end >= 0 ? reference.Left(end) : reference;
  int slash = path.FindOneOf(u"/\\") >= 0 ? std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\')) : -1;
  CString segment = path.Mid(slash + 1);
  int dot = segment.ReverseFind(u'.');
  if (dot < 0) return CString(u".img");
  CString ext = segment.Mid(dot);
  int percent = ext.Find(u'%');
  if (percent >= 0) ext = ext.Left(percent);
  if (ext.GetLength() < 2 || ext.GetLength() > 9) return CString(u".img");
  for (int i = 1; i < ext.GetLength(); ++i)
    if (!IsAsciiAlnum(ext[i])) return CString(u".img");
  return ext;
}

void CDownloadJob::Run() {
  if (Stopped()) return;
  DWORD exitCode = 0;
  CString errorText;
  // Only what this run's fetch wrote is taken: a fetch that failed (or a
  // program that could not be run) records nothing, whatever file is at the
  // page's place, for that one is left from an earlier fetch that failed or
  // was never recorded, and is not this article. The item stays as it was.
  LPCWSTR script = m_nOption == DOWNLOAD_JOB_FULLTEXT ? m_strTemplatePath.GetString() : u"";
  const bool fetched =
      RunFetchProgram(m_strLink, m_strPagePath, script, &exitCode, errorText, m_nUseProxy, nullptr) == 0;
  if (m_nOption == DOWNLOAD_JOB_FULLTEXT) {
    WriteLog(u"Download fulltext file");
    if (!FileAccess(m_strPagePath)) return;
    // A page that a stopped program wrote, or whose images were cut short,
    // is not recorded: it goes, so that the next refresh fetches it anew
    // instead of taking a half-written page for the article.
    if (Stopped()) {
      DeleteFileW(m_strPagePath);
      return;
    }
    if (!fetched) {
      WriteLog(u"The full-text page could not be fetched.");
      return;
    }
    // A thumbnail made earlier from the feed's own image stays recorded.
    DWORD newType = ITEM_TYPE_PAGE;
    if (FileAccess(ThumbnailPathOf(m_strPagePath))) newType |= ITEM_TYPE_THUMBNAIL;
    // A page that could not be written whole is not recorded: the next
    // refresh fetches it anew.
    if (ReadSettingInt(u"Settings", u"DownloadImage", 1) && !LocaliseImages(newType)) return;
    if (Stopped()) {
      DeleteFileW(m_strPagePath);
      return;
    }
    // The read state and the type are written together, last: a store that
    // says the full text is there always has the whole page beside it.
    CItemStore store(0);
    store.Open(StorePath(m_strPagePath, m_nChannel), 0, 0);
    SetItemReadState(&store, m_strLink, ITEM_READ_MARK_FETCHED);
    SetItemType(&store, m_strLink, newType);
    return;
  }
  if (fetched && FileAccess(m_strPagePath) && !FileAccess(m_strTemplatePath) && m_hNotify &&
      SendMessageW(m_hNotify, WM_MAKE_CHANNEL_ICON, reinterpret_cast<WPARAM>(m_strTemplatePath.GetString()),
                   reinterpret_cast<LPARAM>(m_strPagePath.GetString())) != 0) {
    CItemStore store(0);
    store.Open(StorePath(m_strPagePath, m_nChannel), 0, 0);
    SetItemType(&store, m_strLink, ITEM_TYPE_THUMBNAIL);
  }
}

bool CDownloadJob::LocaliseImages(DWORD& newType) {
  WCHAR* raw = nullptr;
  int length = 0;
  if (!LoadTextFile(m_strPagePath, &raw, &length, CP_ACP) || !raw || length == 0) {
    free(raw);
    return true;
  }
  const std::u16string text(raw, size_t(length));
  free(raw);

  CString base = m_strPagePath;
  int dot = base.ReverseFind(u'.');
  if (dot > base.ReverseFind(u'\\')) base = base.Left(dot);
  CString thumbnail = ThumbnailPathOf(m_strPagePath);
  bool thumbnailMade = false;
  // Each address has one local file and is asked for once, however often
  // the page shows it; n counts the addresses.
  std::unordered_map<std::u16string, CString> localOf;
  int n = 0;
  const CHtmlImageSources sources(text);
  // The page's pictures are named against its base ("<base href>", itself
  // against the item link) when it gives a web address, else against the
  // item link.
  CString pageBase = m_strLink;
  if (!sources.BaseHref().empty()) {
    const CString pageBaseHref = ImageAddress(m_strLink, TrimmedReference(sources.BaseHref()));
    if (!pageBaseHref.IsEmpty()) pageBase = pageBaseHref;
  }
  // Only the source values are rewritten, each where it stands, and only to
  // a local file that exists: a picture that failed, or one past the
  // twelfth, keeps its address and shows online. The rest of the page (the
  // same characters in its prose, comments and scripts included) stays as
  // written. A stop leaves the remaining sources alone: the page is then
  // dropped.
  auto localise = [&](const HtmlImageSource& source) -> std::optional<std::u16string> {
    if (Stopped()) return std::nullopt;
    const CString reference = TrimmedReference(source.value);
    if (reference.IsEmpty()) return std::nullopt;
    const CString url = ImageAddress(pageBase, reference);
    if (url.IsEmpty()) return std::nullopt;
    auto known = localOf.find(url.str());
    if (known == localOf.end()) {
      ++n;
      CString local;
      local.Format(u"%s-%02d%s", base.GetString(), n, ImageExtension(reference).GetString());
      known = localOf.emplace(url.str(), local).first;
      // The stop is looked at again right before each picture's transfer: a
      // stop made while the name was chosen fetches nothing more.
      if (Stopped()) return std::nullopt;
      if (n <= DOWNLOAD_JOB_MAX_IMAGES && !FileAccess(local)) {
        DWORD code = 0;
        CString error;
        InternetDownloadFile(url, local, &code, error, nullptr, nullptr, nullptr, URL_DOWNLOAD_MAX_PICTURE_BYTES);
      }
    }
    const CString& local = known->second;
    if (!FileAccess(local)) return std::nullopt;
    if (!thumbnailMade && m_hNotify && !FileAccess(thumbnail) &&
        SendMessageW(m_hNotify, WM_MAKE_CHANNEL_ICON, reinterpret_cast<WPARAM>(thumbnail.GetString()),
                     reinterpret_cast<LPARAM>(local.GetString())) != 0) {
      newType |= ITEM_TYPE_THUMBNAIL;
      thumbnailMade = true;
    }
    return local.Mid(local.ReverseFind(u'\\') + 1).str();
  };
  const std::u16string written = RewriteImageSources(sources, localise);
  // A page with nothing rewritten stays byte for byte as the program wrote it.
  if (written == text) return true;

  int count = int(written.size());
  int bytes = WideCharToMultiByte(CP_ACP, 0, written.c_str(), count, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return true;  // the page keeps what it had
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, written.c_str(), count, out.data(), bytes, nullptr, nullptr) != bytes)
    return true;
  // The page is replaced whole or not at all: on a full disk the page as
  // the program wrote it stays, and the job does not record it.
  if (ReplaceFileContents(m_strPagePath, out)) return true;
  WriteLog(u"The full-text page could not be written with its local pictures.");
  return false;
}
