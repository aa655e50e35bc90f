#include "quillet/options/data_move.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/file_finder.h"
#include "common/log.h"
#include "common/settings.h"
#include "kernel/fs.h"
#include "quillet/feeds/opml_xml.h"
#include "quillet/screens/channel_files.h"

namespace {

constexpr char16_t kListName[] = u"Channels.opml";

// The files (not folders) of a folder, the channel list's file left out.
std::vector<CString> FilesOf(const CString& folder) {
  std::vector<CString> names;
  CFileFinder finder;
  if (!finder.FindFile(folder + u"\\*.*")) return names;
  BOOL more;
  do {
    more = finder.FindNextFile();
    CString name = finder.GetFileName();
    if (name.IsEmpty() || finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (name.CompareNoCase(kListName) == 0) continue;
    names.push_back(name);
  }
  while (more);
  return names;
}

// Whether anything is at the device path (a file or a folder).
bool Exists(const CString& path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The size of the file at the device path; 0 when there is none (or a
// folder is there).
long long FileSize(const CString& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// One file to copy, and how much more room its copy takes than the file it
// replaces (less than none when it is smaller).
struct Copy {
  CString from, to;
  long long growth = 0;
};

}  // namespace

BOOL MoveChannelData(LPCWSTR oldRoot, LPCWSTR newRoot, COpmlXML* list, const std::function<void()>& switchSettings) {
  CWaitCursor wait;
  const CString oldData = CString(oldRoot) + u"\\ChannelData";
  const CString newData = CString(newRoot) + u"\\ChannelData";
  const CString newList = newData + u"\\" + kListName;
  const BOOL madeFolder = !Exists(newData) && ::CreateDirectoryW(newData, nullptr);

  std::unique_lock<std::recursive_mutex> hold;
  if (list) {
    hold = std::unique_lock<std::recursive_mutex>(list->Lock());
    // Edits held back by a save batch belong to the list being moved: they
    // are written before the list is copied, or nothing moves.
    if (!list->SavePending()) {
      WriteLog(u"MoveChannelData: cannot save the channel list");
      if (madeFolder) ::RemoveDirectoryW(newData);
      return FALSE;
    }
  }
  // The list's file: the open document's, else the one the program reads.
  CString oldList = list ? list->GetPath() : CString();
  if (oldList.IsEmpty()) oldList = ChannelListFile();

  // A folder reached under two names (through a link) is one place: its
  // files are there already, and a copy onto itself would only destroy them.
  const bool oneFolder = qk::SameHostFile(oldData, newData);

  // 1. Copies. A file already at its target under another name (a link to
  // it) stays as it is; a file the target holds already is replaced.
  // Only the files this move made are removed when it fails.
  std::vector<Copy> copies;
  for (const CString& name : oneFolder ? std::vector<CString>() : FilesOf(oldData)) {
    const CString from = oldData + u"\\" + name, to = newData + u"\\" + name;
    if (!qk::SameHostFile(from, to)) copies.push_back(Copy{from, to, 0});
  }
  const BOOL listMoves = FileAccess(oldList) && !qk::SameHostFile(oldList, newList);
  if (listMoves) copies.push_back(Copy{oldList, newList, 0});
  // The move needs room for what it adds net of the older copies it
  // replaces: a move that cannot fit is refused before anything is written,
  // so that the target keeps what it held. The copies that shrink their
  // targets go first and the others by the room they take, so a move that
  // fits in the end fits at every step.
  long long needed = 0;
  for (Copy& c : copies) needed += c.growth = FileSize(c.from) - FileSize(c.to);
  // (Where the room cannot be told, the copies themselves find out.)
  ULARGE_INTEGER room{};
  BOOL ok = TRUE;
  if (needed > 0 && ::GetDiskFreeSpaceExW(newData, &room, nullptr, nullptr) &&
      static_cast<unsigned long long>(needed) > room.QuadPart) {
    WriteLog(u"MoveChannelData: the data does not fit in the new place");
    ok = FALSE;
  }
  std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.growth < b.growth; });
  std::vector<CString> made;
  for (size_t i = 0; ok && i < copies.size(); ++i) {
    const bool existed = Exists(copies[i].to);
    if (::CopyFileW(copies[i].from, copies[i].to, FALSE)) {
      if (!existed) made.push_back(copies[i].to);
      continue;
    }
    // A copy cut short (a full card) leaves part of a file behind.
    if (!existed) ::DeleteFileW(copies[i].to);
    WriteLog(CString(u"MoveChannelData: cannot copy ") + copies[i].from);
    ok = FALSE;
  }
  if (!ok) {
    // The old place stays the one in use, whole; what the move made goes.
    for (const CString& path : made) ::DeleteFileW(path);
    if (madeFolder) ::RemoveDirectoryW(newData);
    return FALSE;
  }

  // 2. The switch, 3. the open list follows.
  switchSettings();
  if (list) list->SetPath(newList, 1);
  if (hold.owns_lock()) hold.unlock();

  // 4. The old copies go.
  for (const Copy& c : copies) ::DeleteFileW(c.from);
  return TRUE;
}
