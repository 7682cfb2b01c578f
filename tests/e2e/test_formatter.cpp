// The DOS build's own message formatter: its fast path is assembly there, so it is
// checked in DOS, against the general scan of the same build, by FMTAGREE.EXE.
#include "dos_session.h"

#include <gtest/gtest.h>

namespace {

TEST(DosFormatter, FastPathAndGeneralScanAgree) {
    dos_session s("formatter");
    s.add("agree", " 4000", "\\T\\FMTAGREE.EXE");
    s.run();
    const scenario& run = s.get("agree");
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.output, "rounds 4000, differ 0\r\n");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
}

}  // namespace
