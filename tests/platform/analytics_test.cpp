#include "platform/analytics.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("lumbrik-analytics-test-" + std::to_string(rd()) + std::to_string(rd()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> lines(const fs::path& p) const {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    size_t warnings() {
        size_t n = 0;
        for (const auto& m : sink_->last_raw())
            n += m.level == spdlog::level::warn ? 1 : 0;
        return n;
    }

    fs::path dir_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    spdlog::logger log_{"analytics-test", sink_};
    double now_ = 1.5;
};

TEST_F(AnalyticsTest, AppendsOneJsonLinePerEvent) {
    const fs::path file = dir_ / "nested" / "events.jsonl";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{\"event\":\"earlier\"}\n";
    {
        Analytics analytics(file, log_, [this] { return now_; });
        analytics.customEvent("game_start");
        now_ = 2.25;
        analytics.customEvent("answer",
                              {{"correct", true}, {"ms", 812}, {"topic", "rivers"}, {"tags", {1, 2}}});
        const std::vector<json> expected{
            {{"event", "game_start"}, {"t", 1.5}, {"values", json::object()}},
            {{"event", "answer"},
             {"t", 2.25},
             {"values", {{"correct", true}, {"ms", 812}, {"topic", "rivers"}, {"tags", {1, 2}}}}},
        };
        EXPECT_EQ(analytics.recorded(), expected);
    }
    const auto written = lines(file);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], "{\"event\":\"earlier\"}");
    EXPECT_EQ(json::parse(written[1]), json::parse(R"({"event":"game_start","t":1.5,"values":{}})"));
    EXPECT_EQ(json::parse(written[2])["values"]["topic"], "rivers");
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(AnalyticsTest, CreatesFoldersAndSurvivesInvalidUtf8) {
    const fs::path file = dir_ / "a" / "b" / "events.jsonl";
    Analytics analytics(file, log_, [this] { return now_; });
    analytics.customEvent("bad\xff name", {{"v", "\xc3"}});
    const auto written = lines(file);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(json::accept(written[0])) << written[0];
}

TEST_F(AnalyticsTest, FailingWriteLogsOnceAndKeepsRecording) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "plain") << "x";
    Analytics analytics(dir_ / "plain" / "events.jsonl", log_, [this] { return now_; });
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(analytics.customEvent("tick", {{"i", i}}));
    EXPECT_EQ(warnings(), 1u);
    EXPECT_EQ(analytics.recorded().size(), 3u);
}

} // namespace
} // namespace lumbrik
