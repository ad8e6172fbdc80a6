// The transmitter meets something other than a regular file where the usage log, the shadow copy
// or a spool should be: it comes back, reports it, and neither reads nor writes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "support/stand_in.h"
#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

constexpr int32_t kError = -1;

TEST_F(TransmitterTest, SomethingOtherThanAFileInPlaceOfAFileOfTheDirectory) {
  struct Case {
    const char* file;
    // The Error line naming it, empty where the run passes it over and still delivers.
    std::u16string error;
  };
  const Case cases[] = {
      {"license.log", u"' is not a regular file; it cannot be delivered"},
      {"licbkup.log", u"' is not a regular file; it cannot be trimmed"},
      // Spools are taken from the directory's regular files only.
      {"license.0000000000000001-1.spool", u""},
  };
  int round = 0;
  for (const Case& c : cases) {
    for (const korvex::test::StandIn kind : korvex::test::StandIns()) {
      SCOPED_TRACE(std::string(c.file) + " as " + korvex::test::StandInName(kind));
      const std::string name = "logs" + std::to_string(++round);
      const fs::path logs = Prepared(korvex::Utf8ToUtf16(name), name, {Line{}.V4()});
      const fs::path path = logs / c.file;
      fs::remove(path);
      ASSERT_TRUE(korvex::test::PutStandIn(path, kind));
      logger.Clear();
      auto report = std::make_shared<RunReport>();
      ASSERT_TRUE(korvex::test::ComesBack([this, logs, report] { *report = RunOnce(logs); }));
      if (c.error.empty()) {
        EXPECT_EQ(ExitStatus::Delivered, report->status);
        EXPECT_TRUE(logger.Texts(kError).empty());
      } else {
        EXPECT_EQ(ExitStatus::LocalFiles, report->status);
        std::u16string expected = c.error;
        if (kind == korvex::test::StandIn::Directory && c.error.find(u"delivered") != c.error.npos)
          expected = u"' is a directory; it cannot be delivered";
        EXPECT_TRUE(logger.Contains(
            kError,
            (std::string(c.file) == "license.log" ? u"The usage log '" : u"The shadow copy '") +
                path.u16string() + expected));
      }
      EXPECT_TRUE(korvex::test::StandInUntouched(path, kind));
    }
  }
}

}  // namespace
}  // namespace logrelay::test
