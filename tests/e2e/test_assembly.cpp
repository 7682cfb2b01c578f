// The parts of the DOS build that carry a message and are assembly there, checked
// in DOS against the compiled code that does the same: the formatter's fast path
// against its general scan (FMTAGREE.EXE), stream_write against stream_put
// (WRITECHK.EXE), match_rules against rule_fits and evaluate_operand
// (MATCHCHK.EXE), and escape_bytes against its portable code (ESCCHK.EXE). Each
// program prints how many of its cases differ.
#include "dos_session.h"

#include <gtest/gtest.h>

namespace {

class DosAssembly : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("assembly");
        session->add("formatter", " 4000", "\\T\\FMTAGREE.EXE");
        session->add("stream_write", " 1500", "\\T\\WRITECHK.EXE");
        session->add("match_rules", "", "\\T\\MATCHCHK.EXE");
        session->add("escape_bytes", " 3000", "\\T\\ESCCHK.EXE");
        session->run();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    static void expect_clean(const char* label, const char* output) {
        const scenario& run = session->get(label);
        ASSERT_TRUE(run.ran);
        EXPECT_EQ(run.output, output);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    }
    static dos_session* session;
};
dos_session* DosAssembly::session = nullptr;

TEST_F(DosAssembly, FormatterFastPathAndGeneralScanAgree) {
    expect_clean("formatter", "rounds 4000, differ 0\r\n");
}

TEST_F(DosAssembly, StreamWriteOfRunsAndStreamPutOfBytesMakeTheSameFile) {
    expect_clean("stream_write", "cases 1500, differ 0\r\n");
}

TEST_F(DosAssembly, MatchRulesLogsWhatTheCompiledMatcherAnswers) {
    expect_clean("match_rules", "operands 1648, walks 400, differ 0\r\n");
}

TEST_F(DosAssembly, EscapeBytesInAssemblyWritesWhatThePortableCodeWrites) {
    expect_clean("escape_bytes", "rounds 3000, differ 0\r\n");
}

}  // namespace
