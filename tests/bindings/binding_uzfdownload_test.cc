// binding_uzfdownload, browser side: package downloads from a local fake server, their import
// into the unit folders and the item-bank tables, interrupted transfers and hostile archives.
#include "tavurin/bindings/binding_uzfdownload.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/transfer_limits.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_builder.h"
#include "tests/support/transfer_limits_override.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::Reply;
using bindingtest::S;
using tavtest::PackageBuilder;

constexpr char kName[] = "JsExt.UzfDownload";

std::string Mp3Bytes(const std::string& dir, const std::string& name) {
    const std::string path = dir + name;
    EXPECT_TRUE(audiotest::MakeMp3(path, 0.3, 440.0));
    return tavtest::ReadBytes(path);
}

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// A spoken sentence: espeak-ng's WAV encoded to MP3 with LAME; "" when espeak-ng is missing.
std::string SpokenMp3(const std::string& dir, const std::string& text) {
    const std::string wav = dir + "spoken.wav", mp3 = dir + "spoken.mp3";
    if (!tavtest::SpeakToWav(text, wav)) return "";
    tavurin::Mp3EncodeOptions options;
    options.outSampleRate = 16000;
    options.cbrKbps = 32;
    if (tavurin::Mp3FileEncoder().Encode(wav, mp3, options) != tavurin::Mp3FileEncoder::kOk)
        return "";
    return tavtest::ReadBytes(mp3);
}

// Files of this process cannot grow beyond `bytes` while the object lives: a write past it
// fails as on a full disk (with "File too large"), after the bytes that still fit.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &signal_);
        ::getrlimit(RLIMIT_FSIZE, &limit_);
        rlimit small = limit_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &limit_);
        ::sigaction(SIGXFSZ, &signal_, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    struct sigaction signal_ {};
    rlimit limit_{};
};

class UzfDownloadTest : public bindingtest::BindingFixture {
  protected:
    UzfDownloadTest()
        : BindingFixture([](auto& set, TavRunner& runner) {
              binding_uzfdownload::CreateDelegates(set, runner);
          }) {}

    std::string Root() { return home().dir() + "unit_zip_dl/"; }

    // Sends the request and pumps until the final status; returns the texts of the replies.
    std::vector<std::string> Download(int type, int id, const std::string& url,
                                      const std::string& extra = "") {
        const auto args = extra.empty() ? Args({I(type), I(id), S(url)})
                                        : Args({I(type), I(id), S(url), S(extra)});
        EXPECT_TRUE(Send(kName, args));
        const auto replies = PumpUntil([](const std::vector<Reply>& r) {
            return !r.empty() && (r.back().args.GetString(2) == "TAV_OK" ||
                                  r.back().args.GetString(2) == "TAV_ERROR");
        });
        std::vector<std::string> texts;
        for (const Reply& r : replies) {
            EXPECT_EQ(r.name, kName);
            EXPECT_EQ(r.args.GetInt(0), type);
            EXPECT_EQ(r.args.GetInt(1), id);
            texts.push_back(r.args.GetString(2));
        }
        return texts;
    }

    void Serve(const std::string& path, const std::string& bytes) {
        tavtest::Reply reply;
        reply.body = bytes;
        reply.content_type = "application/zip";
        server_.reply(path, reply);
    }

    // No leftover temporary file or staging folder anywhere under the program folder.
    void ExpectNoLeftovers() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(home().dir())) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".part"), std::string::npos) << e.path();
            EXPECT_EQ(name.find(".staging-"), std::string::npos) << e.path();
        }
    }

    tavtest::FakeHttpServer server_;
};

TEST_F(UzfDownloadTest, FlatPackageIsUnpackedConvertedMarkedAndReady) {
    const std::string b = SpokenMp3(home().dir(), "Good morning, how are you?");
    if (b.empty()) {
        if (UnderCi()) FAIL() << "espeak-ng is missing";
        GTEST_SKIP() << "espeak-ng is missing";
    }
    const std::string c = Mp3Bytes(home().dir(), "c.mp3");
    Serve("/pkg/u15.zip",
          PackageBuilder::UnitPackage("Good morning", {{"a/b.mp3", b}, {"c.mp3", c}}).Build());

    const auto texts = Download(7, 15, server_.url("/pkg/u15.zip"));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "100");
    EXPECT_EQ(texts.back(), "TAV_OK");
    const std::string f = Root() + "7/15/";
    for (const char* file :
         {"list.xml", "data.json", "question.xml", "data.xml", "b.wav", "c.wav", "__tav__"})
        EXPECT_TRUE(FileUtil::FileExists(f + file)) << file;
    EXPECT_FALSE(FileUtil::FileExists(f + "b.mp3"));
    EXPECT_FALSE(FileUtil::IsDirectory(f + "a"));
    EXPECT_TRUE(runner_->IsUnitZipFileReady(7, 15));
    EXPECT_EQ(audiotest::ReadWavInfo(f + "c.wav").channels, 1);
    // The spoken sentence survived the import: about a second of sound, not silence.
    const auto spoken = audiotest::ReadWavInfo(f + "b.wav");
    EXPECT_GT(spoken.frames, spoken.rate / 2);
    EXPECT_GE(audiotest::FirstLoudSample(audiotest::ReadWavSamples(f + "b.wav"), 2000), 0);
    ExpectNoLeftovers();
}

// A word-exercise package gets the word-exercise templates: the installation's when it brings
// them, whatever the data folder holds, else the data folder's.
TEST_F(UzfDownloadTest, WordExercisePackagesGetTheTemplatesOfTheInstallationFirst) {
    Serve("/pkg/words.zip", PackageBuilder::UnitPackage("Good morning", {}).Build());
    home().write("wordex_template/data.html", "of the data folder");
    EXPECT_EQ(Download(23, 9, server_.url("/pkg/words.zip"), "5").back(), "TAV_OK");
    const std::string f = Root() + "WordExLib/5/words/";
    EXPECT_TRUE(FileUtil::FileExists(f + "list.xml"));
    EXPECT_EQ(home().read("unit_zip_dl/WordExLib/5/words/data.html"), "of the data folder");

    install().write("wordex_template/installed.html", "of the installation");
    EXPECT_EQ(Download(23, 9, server_.url("/pkg/words.zip"), "5").back(), "TAV_OK");
    EXPECT_EQ(home().read("unit_zip_dl/WordExLib/5/words/installed.html"), "of the installation");
    EXPECT_FALSE(FileUtil::FileExists(f + "data.html"));
}

TEST_F(UzfDownloadTest, FolderPackageConvertsOnlyTopLevelAndReplacesOldPackage) {
    FileUtil::CreateDirectories(Root() + "21/15");
    tavtest::WriteBytes(Root() + "21/15/stale.txt", "old");
    const std::string b = Mp3Bytes(home().dir(), "b.mp3");
    Serve("/pkg/u.zip", PackageBuilder::UnitPackage("Hi", {{"a/b.mp3", b}, {"c.mp3", b}}).Build());

    EXPECT_EQ(Download(21, 15, server_.url("/pkg/u.zip")).back(), "TAV_OK");
    const std::string f = Root() + "21/15/";
    EXPECT_TRUE(FileUtil::FileExists(f + "a/b.mp3"));
    EXPECT_FALSE(FileUtil::FileExists(f + "a/b.wav"));
    EXPECT_TRUE(FileUtil::FileExists(f + "c.wav"));
    EXPECT_FALSE(FileUtil::FileExists(f + "stale.txt"));
}

// The server announces the whole body and closes half-way (or sends nothing): no file of the
// final name, no folder, the unit not ready; the same request later completes.
TEST_F(UzfDownloadTest, InterruptedTransfersLeaveNothingAndTheRetryCompletes) {
    const std::string zip =
        PackageBuilder::UnitPackage("Retry", {{"s1.mp3", std::string(40000, 'x')}}).Build();
    for (bool cutHalfWay : {true, false}) {
        SCOPED_TRACE(cutHalfWay ? "half body" : "no body");
        tavtest::Reply broken;
        broken.body = zip;
        broken.cut_half_way = cutHalfWay;
        broken.drop_connection = !cutHalfWay;
        server_.reply("/pkg/r.zip", broken);
        const auto texts = Download(5, 8, server_.url("/pkg/r.zip"));
        EXPECT_EQ(texts.back(), "TAV_ERROR");
        for (const auto& t : texts) EXPECT_NE(t, "100");
        EXPECT_FALSE(FileUtil::IsDirectory(Root() + "5/8"));
        EXPECT_FALSE(runner_->IsUnitZipFileReady(5, 8));
        ExpectNoLeftovers();

        tavtest::Reply film = broken;
        film.body = std::string(30000, 'm');
        server_.reply("/media/track01.mp3", film);
        EXPECT_EQ(Download(13, -5, server_.url("/media/track01.mp3")).back(), "TAV_ERROR");
        EXPECT_FALSE(FileUtil::FileExists(home().dir() + "film_wav_dl/track01.mp3"));
    }
    Serve("/pkg/r.zip", zip);
    EXPECT_EQ(Download(5, 8, server_.url("/pkg/r.zip")).back(), "TAV_OK");
    EXPECT_TRUE(FileUtil::FileExists(Root() + "5/8/list.xml"));
    EXPECT_TRUE(runner_->IsUnitZipFileReady(5, 8));
    server_.reply("/media/track01.mp3", 200, std::string(30000, 'm'));
    EXPECT_EQ(Download(13, -5, server_.url("/media/track01.mp3")).back(), "TAV_OK");
    EXPECT_EQ(FileUtil::GetFileSize(home().dir() + "film_wav_dl/track01.mp3"), 30000u);
}

// Archives that must not be imported: the previous package stays as it was, nothing lands
// outside the unit folder, and the unit is not registered.
TEST_F(UzfDownloadTest, HostileOrBrokenArchivesKeepThePreviousPackage) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const PackageBuilder good = PackageBuilder::UnitPackage("Safe", {});
    std::vector<Case> cases = {
        {"parent traversal", PackageBuilder(good).Add("../../escaped.txt", "x").Build()},
        {"absolute name", PackageBuilder(good).Add("/tmp/escaped-abs.txt", "x").Build()},
        {"symbolic link", PackageBuilder(good).AddSymlink("link", "/etc/passwd").Build()},
        {"truncated archive", good.BuildTruncated(good.Build().size() / 2)},
        {"not an archive", "<html>maintenance</html>"},
    };
    FileUtil::CreateDirectories(Root() + "6/3");
    tavtest::WriteBytes(Root() + "6/3/list.xml", "previous");
    tavtest::WriteBytes(Root() + "6/3/__tav__", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve("/pkg/h.zip", c.bytes);
        EXPECT_EQ(Download(6, 3, server_.url("/pkg/h.zip")).back(), "TAV_ERROR");
        EXPECT_EQ(tavtest::ReadBytes(Root() + "6/3/list.xml"), "previous");
        EXPECT_FALSE(FileUtil::FileExists(home().dir() + "escaped.txt"));
        EXPECT_FALSE(FileUtil::FileExists(Root() + "escaped.txt"));
        EXPECT_FALSE(FileUtil::FileExists("/tmp/escaped-abs.txt"));
        EXPECT_FALSE(runner_->IsUnitZipFileReady(6, 3));
        ExpectNoLeftovers();
    }
}

// Every valid archive is a package, also one with the longest comment, zip64 records or data
// descriptors; one without a single file is not: the page hears TAV_ERROR and the unit is not
// ready.
TEST_F(UzfDownloadTest, EveryValidArchiveIsTakenAndAnEmptyOneIsNotReady) {
    const PackageBuilder unit = PackageBuilder::UnitPackage("Shaped", {{"s1.mp3", "x"}});
    PackageBuilder::Shape longComment;
    longComment.comment = std::string(65535, 'c');
    PackageBuilder::Shape zip64;
    zip64.zip64 = true;
    zip64.dataDescriptors = true;
    zip64.comment = std::string(65520, 'c');
    int id = 20;
    for (const PackageBuilder::Shape& shape : {longComment, zip64}) {
        SCOPED_TRACE(id);
        Serve("/pkg/shaped.zip", unit.Build(shape));
        EXPECT_EQ(Download(7, id, server_.url("/pkg/shaped.zip")).back(), "TAV_OK");
        EXPECT_TRUE(FileUtil::FileExists(Root() + "7/" + std::to_string(id) + "/list.xml"));
        EXPECT_TRUE(runner_->IsUnitZipFileReady(7, id));
        ++id;
    }
    for (const PackageBuilder& empty : {PackageBuilder(), PackageBuilder().AddFolder("only")}) {
        Serve("/pkg/empty.zip", empty.Build(longComment));
        tavtest::LogCapture log;
        EXPECT_EQ(Download(7, 30, server_.url("/pkg/empty.zip")).back(), "TAV_ERROR");
        EXPECT_FALSE(runner_->IsUnitZipFileReady(7, 30));
        EXPECT_FALSE(FileUtil::FileExists(Root() + "7/30/__tav__"));
        EXPECT_NE(log.text().find("the archive holds no files"), std::string::npos) << log.text();
        ExpectNoLeftovers();
    }
}

// Each download the page is told failed is logged once, with what went wrong: the server's
// status, libcurl's error, the archive's fault, the disk's error.
TEST_F(UzfDownloadTest, EachFailedDownloadIsLoggedOnceWithItsReason) {
    server_.reply("/pkg/missing.zip", 404, "not here");
    Serve("/pkg/page.zip", "<html>maintenance</html>");
    Serve("/pkg/out.zip", PackageBuilder(PackageBuilder::UnitPackage("Out", {}))
                              .Add("../../escaped.txt", "x")
                              .Build());
    Serve("/pkg/big.zip",
          PackageBuilder::UnitPackage("Big", {}).AddZeros("big.bin", 4u << 20).Build());
    const struct {
        const char* what;
        int type, id;
        std::string url;
        std::vector<std::string> reason;  // texts the one line holds
        bool smallFiles = false;          // files may not grow beyond 1 MiB (a full disk)
    } cases[] = {
        {"HTTP status", 7, 40, server_.url("/pkg/missing.zip"), {"the server answered HTTP 404"}},
        {"no server",
         7,
         41,
         "http://127.0.0.1:1/pkg/x.zip?sign=secret",
         {"transfer failed (", "onnect"}},
        {"not a zip", 7, 42, server_.url("/pkg/page.zip"), {"not a zip archive"}},
        {"a way out", 7, 43, server_.url("/pkg/out.zip"), {"outside the folder"}},
        {"not http", 7, 44, "file:///etc/passwd", {"not an http or https address"}},
        {"no file name", 13, -1, server_.url("/media/.."), {"the address names no file"}},
        {"a full disk",
         7,
         45,
         server_.url("/pkg/big.zip"),
         {"cannot write", "File too large"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tavtest::LogCapture log;
        std::vector<std::string> texts;
        {
            // A file cannot grow beyond 1 MiB, as on a disk that is full.
            std::unique_ptr<ScopedFileSizeLimit> full;
            if (c.smallFiles) full = std::make_unique<ScopedFileSizeLimit>(1u << 20);
            texts = Download(c.type, c.id, c.url);
        }
        EXPECT_EQ(texts.back(), "TAV_ERROR");
        const std::string logged = log.text();
        size_t lines = 0;
        std::string line;
        for (size_t at = logged.find("not installed: "); at != std::string::npos;
             at = logged.find("not installed: ", at + 1)) {
            ++lines;
            line = logged.substr(logged.rfind('\n', at) + 1);
            line = line.substr(0, line.find('\n'));
        }
        EXPECT_EQ(lines, 1u) << logged;
        EXPECT_NE(line.find("package " + std::to_string(c.type) + "/" + std::to_string(c.id)),
                  std::string::npos)
            << line;
        for (const std::string& part : c.reason)
            EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;
        // An address's query (a signature) is not logged.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        ExpectNoLeftovers();
    }
}

TEST_F(UzfDownloadTest, ProtectedPackageNeedsItsPassword) {
    const std::string b = Mp3Bytes(home().dir(), "b.mp3");
    Serve("/pkg/p.zip", PackageBuilder::UnitPackage("Secret", {{"b.mp3", b}}, "8").Build("pw-91"));

    EXPECT_EQ(Download(91, 8, server_.url("/pkg/p.zip"), "wrong").back(), "TAV_ERROR");
    EXPECT_FALSE(FileUtil::IsDirectory(Root() + "91/8"));

    EXPECT_EQ(Download(91, 8, server_.url("/pkg/p.zip"), "pw-91").back(), "TAV_OK");
    EXPECT_TRUE(FileUtil::FileExists(Root() + "91/8/list.xml"));
    EXPECT_TRUE(FileUtil::FileExists(Root() + "91/8/b.wav"));
    EXPECT_TRUE(FileUtil::FileExists(Root() + "91/8/b.mp3"));  // kept for these packages
    EXPECT_FALSE(FileUtil::FileExists(Root() + "91/__tav__"));
}

TEST_F(UzfDownloadTest, KeyMarkerOfAPageIsResolvedInTheProcess) {
    // Catalogue pages keep the unpacking key in the process and hand the page only the marker.
    const std::string b = Mp3Bytes(home().dir(), "b.mp3");
    Serve("/pkg/p.zip", PackageBuilder::UnitPackage("Secret", {{"b.mp3", b}}, "8").Build("pw-91"));

    EXPECT_EQ(Download(91, 8, server_.url("/pkg/p.zip"), TavRunner::kPackageKeyMarker).back(),
              "TAV_ERROR");
    runner_->RememberPackageKey(91, 8, "pw-91");
    EXPECT_EQ(Download(91, 8, server_.url("/pkg/p.zip"), TavRunner::kPackageKeyMarker).back(),
              "TAV_OK");
    EXPECT_TRUE(FileUtil::FileExists(Root() + "91/8/list.xml"));
}

TEST_F(UzfDownloadTest, PackageWithoutSentenceDataAnswers1000ThenError) {
    Serve("/act/pk153.zip", PackageBuilder::UnitPackage("No data", {}).Build());
    const auto texts = Download(153, 4, server_.url("/act/pk153.zip"));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "1000");
    EXPECT_EQ(texts.back(), "TAV_ERROR");
    EXPECT_TRUE(FileUtil::FileExists(Root() + "AcitivityRes/pk153/__tav__"));
    EXPECT_FALSE(runner_->IsUnitZipFileReady(153, 4));
}

TEST_F(UzfDownloadTest, RequestsOutsideTheRulesAreRefused) {
    // Exact name only; a "#" form and a wrong shape get nothing.
    EXPECT_FALSE(Send("JsExt.UzfDownload#7", Args({I(7), I(1), S(server_.url("/x.zip"))})));
    EXPECT_TRUE(Send(kName, Args({I(7), I(1), S("x"), I(2)})));
    EXPECT_TRUE(PumpUntil([](const auto&) { return false; }, std::chrono::seconds(1)).empty());
    // Only http and https, also after a redirect.
    EXPECT_EQ(Download(7, 2, "file:///etc/passwd"), std::vector<std::string>{"TAV_ERROR"});
    server_.redirect("/moved.zip", "file:///etc/passwd");
    EXPECT_EQ(Download(7, 2, server_.url("/moved.zip")), std::vector<std::string>{"TAV_ERROR"});
    // A single file whose address names no file.
    EXPECT_EQ(Download(13, -1, server_.url("/media/..")).back(), "TAV_ERROR");
    EXPECT_EQ(server_.requests("/etc/passwd").size(), 0u);
}

TEST_F(UzfDownloadTest, SingleFileTargets) {
    EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", 31, -12, "http://h/x/item_9.xml",
                                                  "ListenLib,3,7"),
              "/d/unit_zip_dl/ListenLib/3/7/item_9.xml");
    EXPECT_EQ(
        binding_uzfdownload::DownloadTarget("/d/", 32, -12, "http://h/x/a.mp3", "ListenLib,3,7"),
        "/d/unit_zip_dl/ListenLib/3/7/mp3/a.mp3");
    EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", 31, -12, "http://h/x/i.xml", "../..,3,7")
                  .rfind("/d/temp/", 0),
              0u);
    EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", 72, -1, "http://h/p/a b.png", ""),
              "/d/activity_img_dl/topic/a b.png");
    EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", 13, -1, "http://h/p/..", ""), "");
}

// Addresses of single files (dubbing clips, pictures, library items) as the page and the server
// give them: the file always lands as one name inside its own folder, and a link planted
// under that name is replaced, never written through.
TEST_F(UzfDownloadTest, HostileSingleFileAddressesStayInTheirFolder) {
    struct Case {
        int type;
        std::string url, extra;
        std::string target;  // "" for no target
    };
    const Case cases[] = {
        {13, "http://h/p/..\\..\\sys.db", "", "/d/film_wav_dl/sys.db"},
        {13, "http://h/p/a.mp4?x=/../../sys.db", "", "/d/film_wav_dl/a.mp4"},
        {13, "http://h/p/a.mp4#/../../x", "", "/d/film_wav_dl/a.mp4"},
        {13, "http://h/p/%2e%2e%2fsys.db", "", "/d/film_wav_dl/%2e%2e%2fsys.db"},
        {13, "http://h/p/", "", ""},
        {13, "http://h/p/.", "", ""},
        {13, std::string("http://h/p/a\0b.mp4", 18), "", ""},
        {13, "/etc/passwd", "", "/d/film_wav_dl/passwd"},
        {13, "http://h/p/-rf", "", "/d/film_wav_dl/-rf"},
        {72, "http://h/p/..", "", ""},
        {31, "http://h/x/../../../i.xml", "ListenLib,3,7", "/d/unit_zip_dl/ListenLib/3/7/i.xml"},
        {32, "http://h/x/..", "ListenLib,3,7", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", c.type, -12, c.url, c.extra), c.target)
            << c.url;
    }
    const std::string over(300, 'a');
    EXPECT_EQ(binding_uzfdownload::DownloadTarget("/d/", 13, -1, "http://h/p/" + over, ""),
              "/d/film_wav_dl/" + over);

    // A link planted where the clip goes, pointing at a file of the pupil outside the folder.
    const auto outside = home().write("outside/notes.txt", "keep");
    std::filesystem::create_directories(home().path() / "film_wav_dl");
    std::filesystem::create_symlink(outside, home().path() / "film_wav_dl" / "clip.mp4");
    tavtest::Reply clip;
    clip.body = "clip bytes";
    clip.content_type = "video/mp4";
    server_.reply("/media/clip.mp4", clip);
    EXPECT_EQ(Download(13, -1, server_.url("/media/clip.mp4")).back(), "TAV_OK");
    EXPECT_EQ(home().read("outside/notes.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(home().path() / "film_wav_dl" / "clip.mp4"));
    EXPECT_EQ(home().read("film_wav_dl/clip.mp4"), "clip bytes");
    // A name too long for the file system fails whole and leaves nothing behind.
    server_.reply("/media/" + over, clip);
    EXPECT_EQ(Download(13, -1, server_.url("/media/" + over)).back(), "TAV_ERROR");
    ExpectNoLeftovers();
}

class LibraryImportTest : public UzfDownloadTest {
  protected:
    void AddCatalogue(int libId) {
        sql::Database& db = runner_->OpenSystemDatabase();
        ASSERT_TRUE(db.isOpen());
        sql::Table catalog(db.handle(), "tav_listenLibCatalog", tabledef::tav_listenLibCatalog);
        sql::Record row(catalog.fields());
        row.setInteger("libId", libId);
        row.setInteger("schemeId", 1);
        row.setString("libXml", "lib/5.xml");
        ASSERT_TRUE(catalog.addRecord(&row));
    }
    int Rows(const char* where) {
        sql::Table items(runner_->OpenSystemDatabase().handle(), "tav_listenLibItem",
                         tabledef::tav_listenLibItem);
        EXPECT_TRUE(items.open(where));
        return items.recordCount();
    }
};

std::string LibraryXml() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><libId>5</libId><libName>L</libName>";
    for (int b = 1; b <= 2; ++b) {
        xml += "<book><bookId>" + std::to_string(b) + "</bookId><bookName>Book " +
               std::to_string(b) + "</bookName><list>";
        for (int i = 1; i <= 3; ++i)
            xml += "<item><itemId>i" + std::to_string(b * 10 + i) + "</itemId><itemCnt>c" +
                   std::to_string(i) +
                   "</itemCnt><itemMp3>m.mp3</itemMp3><itemTags>@a@@b@</itemTags></item>";
        xml += "</list></book>";
    }
    return xml + "<book><bookId>9</bookId></book></xml>";
}

TEST_F(LibraryImportTest, LibraryRowsAreReplacedOnReimportAndTheCatalogueMarked) {
    AddCatalogue(5);
    Serve("/lib/5.zip", PackageBuilder().Add("lib.xml", LibraryXml()).Build());
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Download(20, 1, server_.url("/lib/5.zip"), "ListenLib,5,lib.xml").back(),
                  "TAV_OK");
        EXPECT_EQ(Rows("libId = 5"), 6);
    }
    EXPECT_EQ(
        Rows("itemCnt_old = itemCnt and itemMp3_old = '' and hitCount = 0 and itemTags = 'a@b'"),
        6);
    sql::Table catalog(runner_->OpenSystemDatabase().handle(), "tav_listenLibCatalog",
                       tabledef::tav_listenLibCatalog);
    ASSERT_TRUE(catalog.open("libXml_old = 'lib/5.xml'"));
    EXPECT_EQ(catalog.recordCount(), 1);
    EXPECT_TRUE(FileUtil::FileExists(Root() + "ListenLib/5/__tav__"));

    // A package without its item file changes nothing.
    Serve("/lib/7.zip", PackageBuilder().Add("other.xml", "<xml/>").Build());
    EXPECT_EQ(Download(20, 1, server_.url("/lib/7.zip"), "ListenLib,5,lib.xml").back(),
              "TAV_ERROR");
    EXPECT_EQ(Rows("libId = 5"), 6);
}

TEST_F(LibraryImportTest, ItemFileRefreshMarksTheRow) {
    Serve("/lib/5.zip", PackageBuilder().Add("lib.xml", LibraryXml()).Build());
    AddCatalogue(5);
    ASSERT_EQ(Download(20, 1, server_.url("/lib/5.zip"), "ListenLib,5,lib.xml").back(), "TAV_OK");
    sql::Table items(runner_->OpenSystemDatabase().handle(), "tav_listenLibItem",
                     tabledef::tav_listenLibItem);
    ASSERT_TRUE(items.open("itemId = 'i11'"));
    const int64_t rowId = items.getRecord(0)->getKeyIdValue()->asInteger();

    const std::string mp3 = Mp3Bytes(home().dir(), "x.mp3");
    server_.reply("/items/a.MP3", 200, mp3);
    EXPECT_EQ(
        Download(32, static_cast<int>(-rowId), server_.url("/items/a.MP3"), "ListenLib,3,7").back(),
        "TAV_OK");
    EXPECT_TRUE(FileUtil::FileExists(Root() + "ListenLib/3/7/mp3/a.wav"));
    EXPECT_FALSE(FileUtil::FileExists(Root() + "ListenLib/3/7/mp3/a.MP3"));
    EXPECT_EQ(Rows(("_ID = " + std::to_string(rowId) + " and itemMp3_old = 'm.mp3'").c_str()), 1);
}

}  // namespace

namespace {

// A package whose body never ends, trickles in, or inflates far beyond its size: the page hears
// of the failure, the earlier package stays, and nothing of the transfer or the unpacking is left
// on the disk.
TEST_F(UzfDownloadTest, EndlessTricklingOrInflatingPackagesFailAndLeaveNothing) {
    using Mode = tavtest::HostileHttpServer::Mode;
    // A bound a test reaches in a second, in place of the real 1 GiB and half an hour.
    tavtest::ScopedTransferLimits quick(tav::TransferKind::kPackageDownload,
                                        {std::chrono::seconds(3), 4u << 20});
    const std::string bomb = PackageBuilder::UnitPackage("Bomb", {})
                                 .AddZeros("big.bin", tav::kUnpackFloorBytes + (16u << 20))
                                 .Build();
    struct Case {
        const char* what;
        std::unique_ptr<tavtest::HostileHttpServer> hostile;  // none: the bomb from the fake
    };
    std::vector<Case> cases;
    cases.push_back(
        {"endless body", std::make_unique<tavtest::HostileHttpServer>(Mode::kEndless, bomb, '\0')});
    // A small package, which the import would take once complete.
    cases.push_back(
        {"trickling body", std::make_unique<tavtest::HostileHttpServer>(
                               Mode::kTrickle, PackageBuilder::UnitPackage("Slow", {}).Build())});
    cases.push_back({"archive inflating beyond a package", nullptr});
    Serve("/pkg/bomb.zip", bomb);
    FileUtil::CreateDirectories(Root() + "7/15");
    tavtest::WriteBytes(Root() + "7/15/list.xml", "previous");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url =
            c.hostile ? c.hostile->url("/pkg/bomb.zip") : server_.url("/pkg/bomb.zip");
        EXPECT_EQ(Download(7, 15, url).back(), "TAV_ERROR");
        EXPECT_EQ(tavtest::ReadBytes(Root() + "7/15/list.xml"), "previous");
        EXPECT_FALSE(FileUtil::FileExists(Root() + "7/15/big.bin"));
        EXPECT_FALSE(runner_->IsUnitZipFileReady(7, 15));
        if (c.hostile) {
            EXPECT_LT(c.hostile->bytes_sent(), 64u << 20);
        }
        ExpectNoLeftovers();
    }
}

// A package of 20 MB at two bytes a second never reaches a whole percent: the page hears no
// progress, and the stall guard of the package's limits (here its window shortened to two
// seconds) ends the download as failed long before the whole bound.
TEST_F(UzfDownloadTest, APackageAtTwoBytesASecondFailsAsStalled) {
    tav::TransferLimits limits = tav::kPackageDownloadLimits;
    limits.total = std::chrono::seconds(30);
    limits.stallTime = std::chrono::seconds(2);
    tavtest::ScopedTransferLimits stalling(tav::TransferKind::kPackageDownload, limits);
    tavtest::HostileHttpServer crawling(tavtest::HostileHttpServer::Mode::kTrickle,
                                        std::string(20u << 20, 'z'));
    const std::vector<std::string> replies = Download(7, 15, crawling.url("/pkg/slow.zip"));
    EXPECT_EQ(replies, std::vector<std::string>{"TAV_ERROR"});
    // A few seconds' worth: the whole bound would let sixty bytes through.
    EXPECT_LT(crawling.bytes_sent(), 30u);
    ExpectNoLeftovers();
}

}  // namespace
