// The usage report in a real browser: the HTTP front serves a seeded store on a loopback port and
// Debian's headless Chromium loads the page, once for its DOM and once for a screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "common/server_log.h"
#include "http/http_front.h"
#include "seeded_store.h"
#include "services/soap_services.h"

namespace plexon {
namespace {

namespace fs = std::filesystem;
using test::SeededStore;
using test::SeedRun;

// SetUp skips every test when nothing is installed at this path.
constexpr const char* kChromium = "/usr/bin/chromium";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// pclose, unlike fclose, waits for the child popen started.
struct PipeCloser {
  void operator()(std::FILE* pipe) const { pclose(pipe); }
};

// The search resumes one byte after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A missing file yields an empty string, which the screenshot test's size check reports.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Port 0 lets the system pick a free port, so no fixed port is needed.
FrontOptions LoopbackAnyPort() {
  FrontOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  return options;
}

// The front on a port of its own, serving on a thread until the test ends.
class ServedReport {
 public:
  // No site keys are passed, and the clock always returns 0.
  explicit ServedReport(SeededStore& seeded)
      : log_file_(std::fopen((seeded.dir() / "server.log").c_str(), "w")),
        log_(log_file_.get()),
        services_(seeded.store(), nullptr, log_, [] { return int64_t{0}; }),
        front_(LoopbackAnyPort(), services_, seeded.store(), log_) {
    // The socket is bound before the thread starts, so the URL is valid and connections are
    // accepted by the time Chromium runs.
    front_.Bind();
    serving_ = std::thread([this] { front_.Serve(); });
  }
  // Joining is required because destroying a joinable std::thread calls std::terminate.
  ~ServedReport() {
    front_.Stop();
    serving_.join();
  }
  ServedReport(const ServedReport&) = delete;
  ServedReport& operator=(const ServedReport&) = delete;

  std::string Url(std::string_view pathAndQuery) const {
    std::string url = front_.Url();
    url += pathAndQuery;
    return url;
  }

 private:
  // Members are destroyed in reverse order: the front goes before the services, log and file it
  // uses.
  std::unique_ptr<std::FILE, FileCloser> log_file_;
  ServerLog log_;
  SoapServices services_;
  HttpFront front_;
  std::thread serving_;
};

class ReportBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kChromium))
      GTEST_SKIP() << kChromium
                   << " is not installed; the README's test command installs Debian's chromium";
    // Runs without productId or userName take SeededStore's defaults, which the DOM test expects
    // to be product 4711 and user mara. The third run's host and user names carry markup, a quote
    // and an ampersand to test escaping.
    const SeedRun runs[] = {
        {.start = "2026-12-12T08:00",
         .ends = {"2026-12-12T09:00", "2026-12-12T10:00", "2026-12-12T09:30"}},
        {.userName = "jon", .start = "2026-12-13T14:00", .ends = {"2026-12-13T15:30"}},
        {.productId = 815,
         .featureString = "LITE",
         .hostName = "<script>document.title='owned'</script>",
         .userName = "o'neil & co",
         .start = "2026-12-13T09:00",
         .ends = {"2026-12-13T11:00"}},
    };
    for (const SeedRun& run : runs)
      seeded_.Add(run);
    // The store is served only after all runs are seeded.
    served_ = std::make_unique<ServedReport>(seeded_);
  }

  // Runs Chromium headless with `arguments` on the page; returns its standard output. The
  // timeout is only an upper bound for a hung browser on a loaded machine.
  std::string RunChromium(const std::string& arguments) {
    const fs::path profile = seeded_.dir() / "chromium-profile";
    // timeout sends SIGTERM after 120 s and SIGKILL 10 s later; the resulting nonzero exit fails
    // the status check below.
    std::string command = "timeout -k 10 120 ";
    command += kChromium;
    // A profile folder inside the test's directory keeps the browser's state per test.
    command += " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --user-data-dir='";
    command += profile.string();
    command += "' ";
    command += arguments;
    command += " '";
    command += served_->Url("/usage?from=2026-12-12&to=2026-12-14");
    // Standard error is appended to a log shown on failure; only standard output is returned.
    command += "' 2>>'";
    command += (seeded_.dir() / "chromium.log").string();
    command += '\'';
    std::string out;
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
      ADD_FAILURE() << "cannot start " << command;
      return out;
    }
    char buffer[4096];
    // Reads until Chromium closes its standard output.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
      out.append(buffer, got);
    // Releasing first stops PipeCloser from closing the pipe twice. pclose returns the wait
    // status, which is 0 only for a normal exit with code 0.
    const int status = pclose(pipe.release());
    EXPECT_EQ(status, 0) << command << "\n" << ReadAll(seeded_.dir() / "chromium.log");
    return out;
  }

  SeededStore seeded_;
  std::unique_ptr<ServedReport> served_;
};

TEST_F(ReportBrowserTest, DomHasTheChartBarsAndATableRowPerProductFeatureUserAndHost) {
  const std::string dom = RunChromium("--dump-dom");
  // Without the chart, the counts below say nothing, so the test stops here.
  ASSERT_NE(dom.find("<svg id=\"usage-chart\""), std::string::npos) << dom;
  // One bar per day and product: 4711 on the 12th and the 13th, 815 on the 13th.
  EXPECT_EQ(Count(dom, "<rect class=\"bar\""), 3u) << dom;
  for (const std::string_view part :
       {"data-product=\"4711\" data-day=\"2026-12-12\"",
        "data-product=\"4711\" data-day=\"2026-12-13\"",
        "data-product=\"815\" data-day=\"2026-12-13\"",
        "<title>Product 4711, 2026-12-12: 2 h</title>",
        "<title>Product 815, 2026-12-13: 2 h</title>", "Product 815</text>"})
    EXPECT_NE(dom.find(part), std::string::npos) << part;
  // One row per distinct product, feature, user and host, and the three seeded runs differ in at
  // least one of these.
  EXPECT_EQ(Count(dom, "<tr class=\"usage-row\">"), 3u) << dom;
  for (const std::string_view cell :
       {"<td class=\"text\">jon</td>", "<td class=\"text\">mara</td>",
        "<td class=\"text\">LITE</td>", "<td class=\"number\">815</td>"})
    EXPECT_NE(dom.find(cell), std::string::npos) << cell;
  // The hostile host name is text in its cell, not an element that ran.
  EXPECT_NE(dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(dom.find("o'neil &amp; co"), std::string::npos);
  // No "<script" anywhere means the page has no script element and the hostile host name was never
  // parsed as one.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_NE(dom.find("<title>Usage report</title>"), std::string::npos);
}

TEST_F(ReportBrowserTest, ScreenshotIsWritten) {
  const fs::path png = seeded_.dir() / "report.png";
  std::string arguments = "--screenshot='";
  arguments += png.string();
  arguments += "' --window-size=1280,900";
  RunChromium(arguments);
  const std::string bytes = ReadAll(png);
  // 24 bytes covers the PNG signature and the start of its IHDR chunk.
  ASSERT_GT(bytes.size(), 24u) << "no screenshot at " << png;
  // The length 8 is given explicitly, so exactly the eight signature bytes are compared.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace plexon
