#include "publish/destinations.h"
#include "publish/output_urls.h"
#include "publish/recording_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TEST(OutputUrls, KeyJoinedOrSubstitutedWithinThe1023ByteLimit) {
    const std::string ingest_long = "Publish URL is too long.\n";
    const std::string target_long = "Target URL is too long.\n";
    const std::string a1000(1000, 'a');
    const std::string held = std::string(1011, 'a') + "{stream_key}";
    const struct {
        bool ingest;
        std::string url, key, built_or_message;
    } cases[] = {{true, "rtmp://h/live/", "k", "rtmp://h/live/k"},
                 {true, "rtmp://h/{stream_key}/{stream_key}", "k", "rtmp://h/k/{stream_key}"},
                 {true, a1000, std::string(22, 'k'), a1000 + "/" + std::string(22, 'k')},
                 {true, a1000, std::string(23, 'k'), ingest_long},
                 {true, a1000 + "/", std::string(22, 'k'), ingest_long},
                 {true, std::string(1023, 'a'), "", std::string(1023, 'a')},
                 {true, held, "kk", std::string(1011, 'a') + "kk"},
                 {true, held, std::string(13, 'k'), ingest_long},
                 {false, "srt://t:1", "k", "srt://t:1"},
                 {false, std::string(1023, 't'), "", std::string(1023, 't')},
                 {false, held, std::string(13, 'k'), target_long}};
    for (const auto& c : cases) {
        const Expected<std::string> built = c.ingest ? build_ingest_url(c.url, c.key) : build_target_url(c.url, c.key);
        EXPECT_EQ(built ? *built : built.failure().message, c.built_or_message) << c.url;
    }
}

// Without a scheme FFmpeg writes a local file; the echo of any URL hides its secrets where they stand.
TEST(OutputUrls, ASchemeIsALetterThenLettersDigitsPlusMinusOrDotBeforeTheMark) {
    for (const std::string_view url : {"rtmp://h/live", "srt://h:9?mode=caller", "a+b-c.9://x", "R://"}) {
        EXPECT_TRUE(has_url_scheme(url)) << url;
    }
    for (const std::string_view url :
         {"live.example.com/live", "\"rtmp://h/live\"", " rtmp://h", "9rtmp://h", "://h", "rt_mp://h", "rtmp:/h", ""}) {
        EXPECT_FALSE(has_url_scheme(url)) << url;
    }
    EXPECT_EQ(with_url_secrets_hidden("--x rtmp://u:pw@key/app/key?a=1&token=t&x=key"),
              "--x rtmp://u:****@key/app/****?a=1&token=****&x=****");
    EXPECT_EQ(with_url_secrets_hidden("show/app/key.mkv"), "show/app/key.mkv");
}

TEST(OutputUrls, TheLimitCountsTheListAsSent) {
    const auto build = [](const OutputUrlList& urls, const std::string& record) {
        const Expected<std::string> list = build_publish_spec(urls, record);
        return list ? std::make_pair(std::to_string(list->size()), std::string{})
                    : std::make_pair(std::string{}, list.failure().message);
    };
    OutputUrlList urls(12, "rtmp://h/" + std::string(1000, 'x'));
    const std::size_t twelve = std::stoul(build(urls, "").first);
    const std::size_t options = (twelve - 11) / 12 - 1009; // what each entry adds to its URL
    const std::size_t room = max_publish_spec_length - twelve - 1;
    EXPECT_EQ(build(urls, std::string(room - 26, 'r')), std::make_pair(std::string{"16383"}, std::string{}));
    EXPECT_EQ(build(urls, std::string(room - 25, 'r')),
              std::make_pair(std::string{}, std::string{"Recording output list is too long.\n"}));
    urls.push_back("rtmp://h/" + std::string(room - options - 9, 'y'));
    EXPECT_EQ(build(urls, "").first, "16383");
    urls.back()[10] = '|';
    EXPECT_EQ(build(urls, ""), std::make_pair(std::string{}, std::string{"Multistream target list is too long.\n"}));
}

TEST(Recording, EntryNamesExactlyTheFileAndTheNameIsFreeAndReserved) {
    for (const auto& [path, destination] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"/tmp/a:b.mkv", "/tmp/a:b.mkv"},
             {"a:b/c.mkv", "file:a:b/c.mkv"},
             {" a:b.mkv ", "file:\\ a:b.mkv\\ "},
             {"  ", "\\ \\ "},
             {"Bob's|\\x.mkv", "Bob\\'s\\|\\\\x.mkv"}}) {
        EXPECT_EQ(recording_destination(path), destination) << path;
    }
    EXPECT_TRUE(is_valid_record_path("Bob's [show.mkv") && is_valid_record_path(std::string(1023, 'r')));
    for (const std::string_view bad : {"a|b", "a]b", "a\nb", "a\rb"}) {
        EXPECT_FALSE(is_valid_record_path(bad) || is_valid_record_path(std::string(1024, 'r'))) << bad;
    }
    EXPECT_EQ(numbered_recording_path("rec", 2) + " " + numbered_recording_path("a.b/rec", 1) + " " +
                  numbered_recording_path("d/.hidden", 1) + " " + numbered_recording_path("s.final.mkv", 3),
              "rec-2 a.b/rec-1 d/.hidden-1 s.final-3.mkv");
    const auto dir = std::filesystem::path{testing::TempDir()} / "castora-recordings";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto at = [&](std::string_view name) { return (dir / name).string(); };
    EXPECT_EQ(free_recording_path(at("rec.mkv")), at("rec.mkv"));
    std::ofstream{at("rec.mkv")} << "x";
    std::ofstream{at("rec-1.mkv")} << "x";
    EXPECT_EQ(free_recording_path(at("rec.mkv")), at("rec-2.mkv"));
    // A reservation takes the free name at once.
    EXPECT_EQ(reserve_recording_path(at("rec.mkv")), at("rec-2.mkv"));
    EXPECT_EQ(reserve_recording_path(at("rec.mkv")), at("rec-3.mkv"));
    EXPECT_EQ(free_recording_path(at("rec.mkv")), at("rec-4.mkv"));
    EXPECT_EQ(reserve_recording_path(at("none/r.mkv")), at("none/r.mkv"));
    std::filesystem::remove_all(dir);
}

TEST(Destinations, NamedByHostAndPortOnly) {
    for (const auto& [url, name] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"rtmp://a.example/live/KEY", "a.example:1935"},
             {"rtmps://u:p@b.example/app/KEY?x=1", "b.example:443"},
             {"rtmp://c.example:1936", "c.example:1936"},
             {"srt://[::1]:9000?streamid=s", "[::1]:9000"},
             {"srt://[::1]?streamid=s", "[::1]"}}) {
        EXPECT_EQ(destination_name(url), name);
    }
}
