// Parsed templates are shared between outputs and threads: every change to a template or one
// of its includes must still show in the next output, failures must stay failures, and many
// threads rendering at once must each get their own right page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmpl/tmpl_test_util.h"
#include "tmpl/template_cache.h"
#include "tmpl/tmpl.h"

namespace {

using tmpltest::TemplateDir;

// Gives the files the same modification time `seconds_ago` and then waits until their change times
// lie far enough back for a parse of them to be kept: only then does an output come from the
// cache, which is what these tests are about.
void settle(const std::vector<std::string>& paths, long seconds_ago = 3600) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    for (const std::string& p : paths) {
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// Writes the file again in place with `text`, and puts back its old modification time: only
// the change time (and the bytes) tell the new file from the old one.
void rewrite_keeping_mtime(const std::string& path, const std::string& text) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

std::string render(const std::string& path, const char* x = "x") {
    tmpl::template_file t(path);
    t.get_var("x") = x;
    return t.output();
}

TEST(TmplCache, AnUnchangedTemplateIsParsedOnceAndRendersWithEachObjectsVariables) {
    TemplateDir dir;
    const std::string page = dir.write("page.tpl", "<p><TMPL_VAR x></p><TMPL_INCLUDE inc.tpl>");
    const std::string inc = dir.write("inc.tpl", "[<TMPL_VAR x ESCAPE=HTML>]");
    settle({page, inc});
    EXPECT_EQ(render(page, "a"), "<p>a</p>[a]");
    const std::uint64_t parses = tmpl::detail::template_parses();
    EXPECT_EQ(render(page, "<b>"), "<p><b></p>[&lt;b&gt;]");
    tmpl::template_file t(page);
    t.get_var("x") = 1;
    EXPECT_EQ(t.output(), "<p>1</p>[1]");
    t.get_var("x") = 2;
    EXPECT_EQ(t.output(), "<p>2</p>[2]");
    EXPECT_EQ(tmpl::detail::template_parses(), parses);  // all of them from the cache
}

TEST(TmplCache, ATemplateRewrittenWithTheSameSizeIsSeen) {
    TemplateDir dir;
    // Written twice within the same clock tick: the file's size and times may not change.
    const std::string page = dir.write("page.tpl", "<p>A<TMPL_VAR x></p>");
    EXPECT_EQ(render(page), "<p>Ax</p>");
    dir.write("page.tpl", "<p>B<TMPL_VAR x></p>");
    EXPECT_EQ(render(page), "<p>Bx</p>");

    // Cached, then rewritten in place within the same second with its old modification time.
    settle({page});
    EXPECT_EQ(render(page), "<p>Bx</p>");
    EXPECT_EQ(render(page), "<p>Bx</p>");
    rewrite_keeping_mtime(page, "<p>C<TMPL_VAR x></p>");
    EXPECT_EQ(render(page), "<p>Cx</p>");

    // Replaced by another file of the same size and times.
    settle({page});
    EXPECT_EQ(render(page), "<p>Cx</p>");
    const std::string other = dir.write("other.tpl", "<p>D<TMPL_VAR x></p>");
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(other.c_str(), page.c_str()), 0);
    EXPECT_EQ(render(page), "<p>Dx</p>");
}

TEST(TmplCache, AnIncludeChangedAloneIsSeen) {
    TemplateDir dir;
    const std::string page = dir.write("page.tpl", "<TMPL_INCLUDE a.tpl>|<TMPL_INCLUDE b.tpl>");
    const std::string a = dir.write("a.tpl", "a1<TMPL_INCLUDE sub/c.tpl>");
    const std::string b = dir.write("b.tpl", "b1");
    const std::string c = dir.write("sub/c.tpl", "c1");
    settle({page, a, b, c});
    EXPECT_EQ(render(page), "a1c1|b1");
    EXPECT_EQ(render(page), "a1c1|b1");

    rewrite_keeping_mtime(b, "b2");
    EXPECT_EQ(render(page), "a1c1|b2");

    settle({page, a, b, c});
    EXPECT_EQ(render(page), "a1c1|b2");
    rewrite_keeping_mtime(c, "c2");  // included by an included file
    EXPECT_EQ(render(page), "a1c2|b2");

    // An include that goes away fails the next output, and every one after it.
    settle({page, a, b, c});
    EXPECT_EQ(render(page), "a1c2|b2");
    std::filesystem::remove(c);
    for (int i = 0; i < 2; ++i) {
        try {
            render(page);
            FAIL() << "no error";
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Could not open file for reading");
            EXPECT_EQ(e.file(), page);
        }
    }
    dir.write("sub/c.tpl", "c3");
    EXPECT_EQ(render(page), "a1c3|b2");
}

// An include is known by its path: a folder on that path swapped for another (renamed into
// place, or a link to it turned to another), whose file has the same size and times, is seen.
TEST(TmplCache, AnIncludesFolderSwappedForAnotherIsSeen) {
    namespace fs = std::filesystem;
    TemplateDir dir;
    const std::string page = dir.write("page.tpl", "<TMPL_INCLUDE parts/head.tpl>");
    const std::string files[] = {dir.write("one/head.tpl", "one"), dir.write("two/head.tpl", "two"),
                                 dir.write("parts/head.tpl", "old")};
    settle({page, files[0], files[1], files[2]});
    EXPECT_EQ(render(page), "old");
    EXPECT_EQ(render(page), "old");
    const std::uint64_t parses = tmpl::detail::template_parses();
    EXPECT_EQ(render(page), "old");
    EXPECT_EQ(tmpl::detail::template_parses(), parses);

    fs::rename(dir.path("parts"), dir.path("old"));
    fs::rename(dir.path("one"), dir.path("parts"));
    EXPECT_EQ(render(page), "one");
    EXPECT_EQ(render(page), "one");

    fs::rename(dir.path("parts"), dir.path("one"));
    fs::create_directory_symlink("one", dir.path("parts"));
    EXPECT_EQ(render(page), "one");
    EXPECT_EQ(render(page), "one");
    fs::create_directory_symlink("two", dir.path("next"));
    fs::rename(dir.path("next"), dir.path("parts"));
    EXPECT_EQ(render(page), "two");
}

TEST(TmplCache, ADeletedTemplateFailsAsOneThatNeverWas) {
    TemplateDir dir;
    const std::string page = dir.write("page.tpl", "<p><TMPL_VAR x></p>");
    settle({page});
    tmpl::template_file t(page);
    t.get_var("x") = "kept";
    EXPECT_EQ(t.output(), "<p>kept</p>");
    const std::string& result = t.output();
    EXPECT_EQ(result, "<p>kept</p>");
    std::filesystem::remove(page);
    for (int i = 0; i < 2; ++i) {
        try {
            t.output();
            FAIL() << "no error";
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Could not open template file");
            EXPECT_EQ(e.file(), page);
        }
        EXPECT_EQ(result, "") << "no earlier page is left behind";
    }
}

TEST(TmplCache, ASyntaxErrorAfterAnEditFailsUntilItIsMended) {
    TemplateDir dir;
    const std::string page = dir.write("page.tpl", "<TMPL_IF x>yes</TMPL_IF>");
    settle({page});
    EXPECT_EQ(render(page), "yes");
    EXPECT_EQ(render(page), "yes");
    rewrite_keeping_mtime(page, "<TMPL_IF x>ye</TMPL_VAR>");  // same size
    settle({page});  // the broken file would now be kept, were failures kept
    for (int i = 0; i < 2; ++i) {
        try {
            render(page);
            FAIL() << "no error";
        } catch (const tmpl::syntax_ex& e) {
            EXPECT_STREQ(e.what(), "Block not terminated");
            EXPECT_EQ(e.detail(), "'X' not terminated");
            EXPECT_EQ(e.file(), page);
        }
    }
    dir.write("page.tpl", "<TMPL_IF x>mended</TMPL_IF>");
    EXPECT_EQ(render(page), "mended");
    settle({page});
    EXPECT_EQ(render(page), "mended");
    EXPECT_EQ(render(page), "mended");
}

TEST(TmplCache, ManyThreadsRenderTheSameAndTheirOwnTemplates) {
    TemplateDir dir;
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const std::string shared =
        dir.write("shared.tpl",
                  "<h1><TMPL_VAR title ESCAPE=HTML></h1><TMPL_LOOP rows><TMPL_VAR __COUNTER__>="
                  "<TMPL_VAR v></TMPL_LOOP><TMPL_INCLUDE foot.tpl>");
    std::vector<std::string> files = {shared, dir.write("foot.tpl", "<i><TMPL_VAR title></i>")};
    std::vector<std::string> own;
    for (int i = 0; i < kThreads; ++i) {
        own.push_back(dir.write("own" + std::to_string(i) + ".tpl",
                                "own" + std::to_string(i) + ":<TMPL_VAR title>"));
    }
    // Templates that all threads parse and keep at about the same time.
    constexpr int kMany = 48;
    std::vector<std::string> many;
    for (int i = 0; i < kMany; ++i) {
        many.push_back(dir.write("many" + std::to_string(i) + ".tpl",
                                 "many" + std::to_string(i) + "<TMPL_VAR title>"));
    }
    files.insert(files.end(), own.begin(), own.end());
    files.insert(files.end(), many.begin(), many.end());
    settle(files);
    // One template changes all the time, swapped whole, between two versions.
    const std::string moving = dir.write("moving.tpl", "first <TMPL_VAR title>");

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string next =
                dir.write("moving.next",
                          i % 2 ? "first <TMPL_VAR title>" : "second, longer <TMPL_VAR title>");
            std::rename(next.c_str(), moving.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            const std::string title = "t" + std::to_string(n) + "&";
            for (int round = 0; round < kRounds; ++round) {
                tmpl::template_file s(shared);
                s.get_var("title") = title;
                tmpl::loop rows;
                for (int r = 0; r <= (n + round) % 5; ++r) {
                    tmpl::row row;
                    tmpl::row_var(row, "v") = n * 100 + r;
                    rows.push_back(row);
                }
                s.get_var("rows") = rows;
                std::string expected = "<h1>t" + std::to_string(n) + "&amp;</h1>";
                for (int r = 0; r <= (n + round) % 5; ++r) {
                    expected += std::to_string(r + 1) + "=" + std::to_string(n * 100 + r) + "\n";
                }
                expected += "<i>" + title + "</i>";
                if (s.output() != expected) ++wrong;

                tmpl::template_file o(own[n]);
                o.get_var("title") = title;
                if (o.output() != "own" + std::to_string(n) + ":" + title) ++wrong;

                const int k = (n * 7 + round) % kMany;
                tmpl::template_file a(many[k]);
                a.get_var("title") = title;
                if (a.output() != "many" + std::to_string(k) + title) ++wrong;

                tmpl::template_file m(moving);
                m.get_var("title") = title;
                const std::string& got = m.output();
                if (got != "first " + title && got != "second, longer " + title) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// More templates than the cache holds, rendered by many threads at once: templates are parsed,
// kept, found and pushed out again all the time, and every page must still be right.
TEST(TmplCache, ManyThreadsOverMoreTemplatesThanTheCacheHolds) {
    TemplateDir dir;
    constexpr int kThreads = 8;
    const int count = static_cast<int>(tmpl::detail::kCachedTemplates) + 64;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir.write("t" + std::to_string(i) + ".tpl",
                                  "<TMPL_IF n>" + std::to_string(i) + ":<TMPL_VAR n></TMPL_IF>"));
    }
    settle(files);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            for (int pass = 0; pass < 3; ++pass) {
                for (int j = 0; j < count; ++j) {
                    const int k = (j * (2 * n + 1) + pass * 31) % count;
                    tmpl::template_file t(files[k]);
                    t.get_var("n") = n + 1;
                    if (t.output() != std::to_string(k) + ":" + std::to_string(n + 1)) ++wrong;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
