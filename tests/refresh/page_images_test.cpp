// The images of a full-text page: each reference the job finds is pointed
// at its local copy where it stands, and nowhere else. The page is left in
// place before the job runs (the fetch program, given no script file,
// writes nothing over it and ends with 0, a fetch that succeeded), so the
// job works on exactly the text written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/url_download.h"
#include "quillet/refresh/download_job.h"
#include "quillet/refresh/download_manager.h"
#include "quillet/refresh/refresh_state.h"
#include "refresh_fixture.h"
#include "support/sanitizer.h"

namespace rtest {
namespace {

class PageImagesTest : public RefreshTest {
 protected:
  // Stores one unread page item of the channel whose page file
  // "ChNNN-1-1.htm" holds page and whose link is served at link, then runs
  // its full-text job to its end; the job's time in seconds.
  double RunPageJob(int channel, const std::string& page, const std::string& link) {
    char name[32];
    std::snprintf(name, sizeof name, "Ch%03d", channel);
    const std::string ch = name;
    WriteDeviceFile(DataPath(ch + "-1-1.htm"), page);
    {
      CItemStore store(0);
      store.Open(DataPath(ch + ".bin"), 0, 0);
      store.AddPendingItem(u"t", W(link), u"", u"2026-12-08 10:00:00", ITEM_READ_UNREAD, 0, u"<p>x</p>",
                           W(ch + "-1-1.htm"));
      EXPECT_TRUE(store.Commit());
    }
    CDownloadManager& manager = app_->DownloadManager();
    manager.AddJob(W(link), DataPath(ch + "-1-1.htm"), DataPath(ch + ".tpl"), 0, channel, IsDownloadStopped, nullptr);
    auto start = std::chrono::steady_clock::now();
    manager.Start();
    EXPECT_TRUE(PumpUntil([&] { return !manager.IsWorkerRunning(); }, 60000));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // How often the server was asked for path (its access log's request
  // paths, compared whole).
  int Asked(const std::string& path) {
    const std::string log = nginx_.AccessLog();
    int count = 0;
    for (size_t at = log.find(path + "\n"); at != std::string::npos; at = log.find(path + "\n", at + 1))
      count += at > 0 && log[at - 1] == ' ';
    return count;
  }
};

// The longest a page job of 20,000 pictures may take: far below the minutes
// that work growing with pictures times page length took.
constexpr double kJobSeconds =
#if defined(QUILLET_TEST_UNDER_ASAN)
    45.0;
#else
    15.0;
#endif

// A short src value is also a letter of the prose or the end of a longer
// file name: only the attribute where it was found is rewritten. One
// address shown twice has one local copy; a picture that failed and those
// past the twelfth address keep their addresses. Then 20,000 more images:
// all looked at in one pass, only twelve addresses in all fetched. (The
// rewriting takes milliseconds; the time bound only catches work that grows
// with images times page length, which took minutes: under the sanitizer,
// on a busy machine, the whole job takes up to half a minute.)
TEST_F(PageImagesTest, EachReferenceIsRewrittenWhereItStandsInOnePass) {
  std::string page =
      "<p>Here every e stays an e: the release, the tree, the eel.</p>\n"
      "<img src=e alt=one>\n"
      "<p>Compare 1.png with a1.png and \"1.png\" here.</p>\n"
      "<img src=1.png alt=two><img src=a1.png alt=three>\n"
      "<IMG SRC=\"e\" alt=four><img src=\"\" alt=none><img\tsrc='1.png'>\n";
  std::string expected =
      "<p>Here every e stays an e: the release, the tree, the eel.</p>\n"
      "<img src=Ch007-1-1-01.img alt=one>\n"
      "<p>Compare 1.png with a1.png and \"1.png\" here.</p>\n"
      "<img src=Ch007-1-1-02.png alt=two><img src=Ch007-1-1-03.png alt=three>\n"
      "<IMG SRC=\"Ch007-1-1-01.img\" alt=four><img src=\"\" alt=none><img\tsrc='Ch007-1-1-02.png'>\n";
  const size_t tricky = expected.size();
  for (int n = 6; n < 20006; ++n) {
    std::string text = "<p>Photo " + std::to_string(n) + " of the gallery, shown below.</p>";
    char local[32];
    std::snprintf(local, sizeof local, "Ch007-1-1-%02d.jpg", n - 2);
    const std::string remote = "/img/photo-" + std::to_string(n) + ".jpg";
    page += text + "<img src=\"" + remote + "\" alt=\"\">\n";
    // Photo 14, the twelfth address, is not served.
    expected += text + "<img src=\"" + (n < 14 ? std::string(local) : remote) + "\" alt=\"\">\n";
  }
  Serve("/news/e", Png(12, 12, 1));
  Serve("/news/1.png", Png(13, 12, 2));
  Serve("/news/a1.png", Png(14, 12, 3));
  for (int n = 6; n <= 15; ++n)
    if (n != 14) Serve("/img/photo-" + std::to_string(n) + ".jpg", Png(8, 8, unsigned(n)));

  EXPECT_LT(RunPageJob(7, page, Url("/news/story.html")), kJobSeconds);
  ASSERT_FALSE(HasFailure());

  std::string written = DataFile("Ch007-1-1.htm");
  EXPECT_EQ(written.substr(0, tricky), expected.substr(0, tricky));
  EXPECT_TRUE(written == expected);
  // Each local copy holds the image its own reference named.
  EXPECT_EQ(DataFile("Ch007-1-1-01.img"), Png(12, 12, 1));
  EXPECT_EQ(DataFile("Ch007-1-1-02.png"), Png(13, 12, 2));
  EXPECT_EQ(DataFile("Ch007-1-1-03.png"), Png(14, 12, 3));
  EXPECT_EQ(DataFile("Ch007-1-1-04.jpg"), Png(8, 8, 6));
  EXPECT_EQ(DataFile("Ch007-1-1-11.jpg"), Png(8, 8, 13));
  for (const char* never : {"Ch007-1-1-04.img", "Ch007-1-1-05.png", "Ch007-1-1-12.jpg", "Ch007-1-1-13.jpg"})
    EXPECT_FALSE(DataFileExists(never)) << never;
  // Each address was asked for once; none past the twelfth.
  ASSERT_NE(nginx_.WaitForLogLine("/img/photo-14.jpg"), "");
  for (const std::string path : {"/news/e", "/news/1.png", "/img/photo-14.jpg", "/img/photo-15.jpg"})
    EXPECT_EQ(Asked(path), path == "/img/photo-15.jpg" ? 0 : 1) << path;
  std::vector<CItemRecord> records = Records(7);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, ITEM_TYPE_PAGE);
  EXPECT_EQ(records[0].readFlag, DWORD(ITEM_READ_UNREAD_FETCHED));
}

// A gallery of 20,000 touching images, a blank only after every second
// one: each value ends at its own closing quote, so each of the first
// twelve is pointed at its local copy and asked of the server once (its
// log says which); the rest keep their addresses. A tag without a source
// leaves the prose after it alone, and a quoted '>' inside a tag does not
// end the tag.
TEST_F(PageImagesTest, TouchingImagesOfAGalleryAreEachLocalisedAndAskedForOnce) {
  std::string page =
      "<p>The gallery, with a picture without a source first.</p><img alt=\"none\"><p>Its src=prose.png stays.</p>"
      "<img alt=\"a > b\" src=\"g0.png\"><img src=g00.png>\n";
  std::string expected =
      "<p>The gallery, with a picture without a source first.</p><img alt=\"none\"><p>Its src=prose.png stays.</p>"
      "<img alt=\"a > b\" src=\"Ch009-1-1-01.png\"><img src=Ch009-1-1-02.png>\n";
  for (int n = 1; n <= 20000; ++n) {
    char local[32];
    std::snprintf(local, sizeof local, "Ch009-1-1-%02d.png", n + 2);
    const std::string gap = n % 2 == 0 ? " " : "";
    const std::string remote = "g" + std::to_string(n) + ".png";
    page += "<img src=\"" + remote + "\">" + gap;
    expected += "<img src=\"" + (n <= 10 ? std::string(local) : remote) + "\">" + gap;
  }
  page += "\n<p>The end of the gallery.</p>\n";
  expected += "\n<p>The end of the gallery.</p>\n";
  Serve("/gallery/g0.png", Png(9, 9, 40));
  Serve("/gallery/g00.png", Png(9, 9, 41));
  for (int n = 1; n <= 12; ++n) Serve("/gallery/g" + std::to_string(n) + ".png", Png(8, 8, unsigned(n)));

  EXPECT_LT(RunPageJob(9, page, Url("/gallery/story.html")), kJobSeconds);
  ASSERT_FALSE(HasFailure());

  std::string written = DataFile("Ch009-1-1.htm");
  EXPECT_EQ(written.substr(0, 400), expected.substr(0, 400));
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(DataFile("Ch009-1-1-01.png"), Png(9, 9, 40));
  EXPECT_EQ(DataFile("Ch009-1-1-02.png"), Png(9, 9, 41));
  EXPECT_EQ(DataFile("Ch009-1-1-04.png"), Png(8, 8, 2));
  EXPECT_EQ(DataFile("Ch009-1-1-12.png"), Png(8, 8, 10));
  EXPECT_FALSE(DataFileExists("Ch009-1-1-13.png"));
  // The server was asked for exactly the first twelve images, once each.
  ASSERT_NE(nginx_.WaitForLogLine("/gallery/g10.png"), "");
  const std::string log = nginx_.AccessLog();
  EXPECT_EQ(Asked("/gallery/g0.png"), 1) << log;
  EXPECT_EQ(Asked("/gallery/g00.png"), 1) << log;
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Asked("/gallery/g" + std::to_string(n) + ".png"), 1) << n << "\n" << log;
  EXPECT_EQ(Asked("/gallery/g11.png"), 0) << log;
  EXPECT_EQ(log.find("prose.png"), std::string::npos) << log;
}

// Images as pages write them: a lazy-loading "data-src" before the source
// (the picture shown is the src one), and tags spread over several lines
// with unquoted values. Each src value is localised and fetched; the other
// attributes and what follows each value on its next line stay as written.
TEST_F(PageImagesTest, TheSourceIsItsOwnAttributeAndAnUnquotedOneEndsWithItsLine) {
  const std::string page =
      "<p>Lazy:</p><img data-src=\"lazy/big.png\" class=lazy src=\"shown.png\">\n"
      "<img\n  src=first.png\n  alt=first><img\r\n src=second.png\r\n alt=second>\n";
  const std::string expected =
      "<p>Lazy:</p><img data-src=\"lazy/big.png\" class=lazy src=\"Ch008-1-1-01.png\">\n"
      "<img\n  src=Ch008-1-1-02.png\n  alt=first><img\r\n src=Ch008-1-1-03.png\r\n alt=second>\n";
  Serve("/lazy/shown.png", Png(10, 10, 1));
  Serve("/lazy/first.png", Png(11, 10, 2));
  Serve("/lazy/second.png", Png(12, 10, 3));
  RunPageJob(8, page, Url("/lazy/story.html"));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(DataFile("Ch008-1-1.htm"), expected);
  EXPECT_EQ(DataFile("Ch008-1-1-01.png"), Png(10, 10, 1));
  EXPECT_EQ(DataFile("Ch008-1-1-02.png"), Png(11, 10, 2));
  EXPECT_EQ(DataFile("Ch008-1-1-03.png"), Png(12, 10, 3));
  const std::string log = nginx_.AccessLog();
  EXPECT_EQ(log.find("big.png"), std::string::npos) << log;
}

// Markup as pages write it, read as an HTML parser reads tags: a quoted
// "src=" inside another attribute's value, blanks around "=", a character
// reference in the address, a form feed after an unquoted value, sources
// that are not web addresses, names that only look like a source or an
// image tag, and pictures inside a comment, a script and a textarea. Only
// the real sources are fetched and rewritten (in their own quotes); the
// stored page equals the page outside those values, byte for byte, so no
// paragraph after a picture is lost.
TEST_F(PageImagesTest, OnlyTheSourcesAnHtmlParserSeesAreFetchedAndTheRestStaysAsWritten) {
  const std::string host = "127.0.0.1:" + std::to_string(nginx_.port());
  const std::string inlinePng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";
  auto page = [&](const std::vector<std::string>& v) {
    return "<p>Before.</p><img alt = 'src=x.png' src=" + v[0] + "><p>After one.</p>\n"
           "<p>Two.</p><img src=" + v[1] + " alt=inline><p>After two.</p>\n"
           "<img src=" + v[2] + "><img src = " + v[3] + " alt=spaced>\n"
           "<p>Mail x@src=prose.png and <imgur src=imgur.png> stay; so does src=\"text.png\".</p>\n"
           "<img src=" + v[4] + "\fwidth=3><img src=" + v[5] + "><img src=" + v[6] + ">\n"
           "<!-- <img src=\"comment.png\"> --><script>var s = '<img src=\"script.png\">';</script>"
           "<textarea><img src=\"area.png\"></textarea><p>The end.</p>\n";
  };
  const std::string input = page({"\"real.png\"", "\"" + inlinePng + "\"", "\"pic.png?w=1&amp;h=2\"",
                                  "\"spaced.png\"", "ff.png", "'HTTP://" + host + "/abs/abs.png'",
                                  "\"mailto:x@example.org\""});
  const std::string expected = page({"\"Ch010-1-1-01.png\"", "\"" + inlinePng + "\"", "\"Ch010-1-1-02.png\"",
                                     "\"Ch010-1-1-03.png\"", "Ch010-1-1-04.png", "'Ch010-1-1-05.png'",
                                     "\"mailto:x@example.org\""});
  Serve("/art/real.png", Png(10, 10, 1));
  Serve("/art/pic.png", Png(11, 10, 2));
  Serve("/art/spaced.png", Png(12, 10, 3));
  Serve("/art/ff.png", Png(13, 10, 4));
  Serve("/abs/abs.png", Png(14, 10, 5));
  for (const char* decoy : {"x.png", "prose.png", "imgur.png", "text.png", "comment.png", "script.png", "area.png"})
    Serve(std::string("/art/") + decoy, Png(9, 9, 9));

  RunPageJob(10, input, Url("/art/story.html"));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(DataFile("Ch010-1-1.htm"), expected);
  EXPECT_EQ(DataFile("Ch010-1-1-01.png"), Png(10, 10, 1));
  EXPECT_EQ(DataFile("Ch010-1-1-02.png"), Png(11, 10, 2));
  EXPECT_EQ(DataFile("Ch010-1-1-03.png"), Png(12, 10, 3));
  EXPECT_EQ(DataFile("Ch010-1-1-04.png"), Png(13, 10, 4));
  EXPECT_EQ(DataFile("Ch010-1-1-05.png"), Png(14, 10, 5));
  EXPECT_FALSE(DataFileExists("Ch010-1-1-06.png"));
  EXPECT_FALSE(DataFileExists("Ch010-1-1-06.img"));

  // The server was asked for the five pictures, the reference decoded, and
  // for nothing else the page holds.
  ASSERT_NE(nginx_.WaitForLogLine("/abs/abs.png"), "");
  for (const std::string path : {"/art/real.png", "/art/pic.png?w=1&h=2", "/art/spaced.png", "/art/ff.png"}) {
    const std::string line = nginx_.WaitForLogLine(" " + path);
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), path) << line;
  }
  const std::string log = nginx_.AccessLog();
  for (const char* never : {"x.png", "prose.png", "imgur.png", "text.png", "comment.png", "script.png", "area.png",
                            "data:", "&amp;", "mailto", "width"})
    EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
}


// One address shown three ways is one local file and one request; a
// picture the server does not have, and one of 16 MiB + 1 (past the
// pictures' bound), keep their addresses and leave no file, while one of
// exactly 16 MiB is stored.
TEST_F(PageImagesTest, OneAddressIsOneFetchAndOnlyAStoredPictureIsPointedAtItsCopy) {
  const std::string page =
      "<img src=p.png><img src=\"missing.png\"><img src='p.png'><img src=\"over.png\">"
      "<img src=\"exact.png\"><img src=\" p.png \">\n";
  const std::string expected =
      "<img src=Ch011-1-1-01.png><img src=\"missing.png\"><img src='Ch011-1-1-01.png'><img src=\"over.png\">"
      "<img src=\"Ch011-1-1-04.png\"><img src=\"Ch011-1-1-01.png\">\n";
  Serve("/pics/p.png", Png(10, 10, 1));
  Serve("/pics/exact.png", std::string(URL_DOWNLOAD_MAX_PICTURE_BYTES, 'e'));
  Serve("/pics/over.png", std::string(URL_DOWNLOAD_MAX_PICTURE_BYTES + 1, 'o'));
  RunPageJob(11, page, Url("/pics/story.html"));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(DataFile("Ch011-1-1.htm"), expected);
  EXPECT_EQ(DataFile("Ch011-1-1-01.png"), Png(10, 10, 1));
  EXPECT_EQ(DataFile("Ch011-1-1-04.png").size(), size_t(URL_DOWNLOAD_MAX_PICTURE_BYTES));
  for (const char* never : {"Ch011-1-1-02.png", "Ch011-1-1-03.png", "Ch011-1-1-05.png"})
    EXPECT_FALSE(DataFileExists(never)) << never;
  ASSERT_NE(nginx_.WaitForLogLine("/pics/exact.png"), "");
  for (const char* path : {"/pics/p.png", "/pics/missing.png", "/pics/over.png", "/pics/exact.png"})
    EXPECT_EQ(Asked(path), 1) << path << "\n" << nginx_.AccessLog();
  EXPECT_EQ(Records(11)[0].type, ITEM_TYPE_PAGE);
}

// A page that cannot be written back whole (a full disk, here a file-size
// limit below the page's size) stays as the fetch program wrote it, leaves
// no temporary file, and is not recorded: the next refresh fetches it anew.
// Without the limit the same job rewrites and records it.
TEST_F(PageImagesTest, APageThatCannotBeWrittenWholeStaysAsItWasAndIsNotRecorded) {
  const std::string page = "<p>" + std::string(100000, 'w') + "</p><img src=p.png>\n";
  // The picture is there already (the child makes no transfer: the
  // downloader's threads are the parent's).
  WriteDeviceFile(DataPath("Ch012-1-1-01.png"), Png(10, 10, 1));
  WriteDeviceFile(DataPath("Ch012-1-1.htm"), page);
  {
    CItemStore store(0);
    store.Open(DataPath("Ch012.bin"), 0, 0);
    store.AddPendingItem(u"t", W(Url("/full/story.html")), u"", u"2026-12-08 10:00:00", ITEM_READ_UNREAD, 0,
                         u"<p>x</p>", u"Ch012-1-1.htm");
    ASSERT_TRUE(store.Commit());
  }
  for (size_t limit : {size_t(60000), size_t(0)}) {
    auto run = [&] {
      CDownloadJob job(W(Url("/full/story.html")), DataPath("Ch012-1-1.htm"), DataPath("Ch012.tpl"), 0, 12, 0,
                       nullptr, nullptr);
      job.Run();
      return 0;
    };
    if (limit) ASSERT_EQ(qtest::RunWithFileSizeLimit(limit, run), 0);
    else run();
    const bool whole = limit == 0;
    EXPECT_EQ(DataFile("Ch012-1-1.htm"), whole ? "<p>" + std::string(100000, 'w') + "</p><img src=Ch012-1-1-01.png>\n"
                                                : page) << limit;
    EXPECT_EQ(Records(12)[0].type, whole ? ITEM_TYPE_PAGE : 0u) << limit;
    EXPECT_EQ(Records(12)[0].readFlag, DWORD(whole ? ITEM_READ_UNREAD_FETCHED : ITEM_READ_UNREAD)) << limit;
    const auto folder = std::filesystem::path(Host(DataPath("Ch012.bin").GetString())).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
  }
}

// The pictures the viewer's parser sees, named against the page's base: a
// numeric reference is decoded, a legacy name before "=" is not, "<image>"
// is a picture; one in a select, in a comment holding ">", or in a tag the
// page's end cuts short is none. Only the sources are rewritten.
TEST_F(PageImagesTest, ThePicturesTheParserSeesAreFetchedAgainstThePagesBase) {
  auto page = [&](const std::vector<std::string>& v) {
    return "<head><base href=\"../other/dir/\"><base href=/wrong/></head><p>One<img src=" + v[0] +
           "></p><img alt=2 src=" + v[1] + "><image src=" + v[2] +
           "><select><img src=s.png></select><!-- a > <img src=c.png> --><p>End.</p><img src=\"cut.png\"";
  };
  Serve("/base/other/dir/p.png", Png(10, 10, 1));
  Serve("/base/other/dir/q.png", Png(11, 10, 2));
  Serve("/base/other/dir/i.png", Png(12, 10, 3));
  RunPageJob(11, page({"\"p.png?a=&#49;b\"", "'q.png?a=1&copy=2'", "i.png"}), Url("/base/news/story.html"));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(DataFile("Ch011-1-1.htm"), page({"\"Ch011-1-1-01.png\"", "'Ch011-1-1-02.png'", "Ch011-1-1-03.png"}));
  EXPECT_EQ(DataFile("Ch011-1-1-01.png"), Png(10, 10, 1));
  EXPECT_EQ(DataFile("Ch011-1-1-02.png"), Png(11, 10, 2));
  EXPECT_EQ(DataFile("Ch011-1-1-03.png"), Png(12, 10, 3));
  EXPECT_FALSE(DataFileExists("Ch011-1-1-04.png"));
  ASSERT_NE(nginx_.WaitForLogLine("/base/other/dir/i.png"), "");
  const std::string log = nginx_.AccessLog();
  for (const char* asked : {" /base/other/dir/p.png?a=1b\n", " /base/other/dir/q.png?a=1&copy=2\n"})
    EXPECT_NE(log.find(asked), std::string::npos) << asked << "\n" << log;
  for (const char* never : {"s.png", "c.png", "cut.png", "wrong", "/news/p.png"})
    EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
}

}  // namespace
}  // namespace rtest
