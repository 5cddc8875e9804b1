// diffscan-run's scan commands: arguments, list files, output and exit status.

#include <gtest/gtest.h>

#include <sstream>

#include <sys/wait.h>

#include "diffscan/run_commands.h"
#include "temp_files.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome RunCommand(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = diffscan::RunScanCommand(args, out, err);
    return {status, out.str(), err.str()};
}

class DiffscanRunCommands : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::uint8_t> b(10, 0);
        b[5] = b[6] = b[8] = 1;
        a_ = files_.write("a", std::vector<std::uint8_t>(10, 0));
        b_ = files_.write("b", b);
        v_ = files_.write("v", {0x34, 0x34, 0x12, 0, 0});
        list_ = files_.write("list", {'5', '\n', '6', '\n', '\n', '7', '\n'});
        badList_ = files_.write("bad", {'5', '\n', '0', 'x', '6', '\n'});
    }
    TempFiles files_;
    std::string a_, b_, v_, list_, badList_;
};

TEST_F(DiffscanRunCommands, ScansPrintOneNumberALine)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"compare", a_, b_, "--size", "2"}, "5\n6\n7\n8\n9\n"},
        {{"compare", a_, b_, "--size=1"}, "5\n6\n8\n"},
        {{"compare", "--size", "1", a_, b_}, "5\n6\n8\n"},
        {{"compare", a_, b_, "--size", "2", "--continue", list_}, "5\n6\n7\n"},
        {{"compare", a_, a_, "--size", "1"}, ""},
        {{"value", v_, "4660", "--size", "2"}, "1\n2\n"},
        {{"value", v_, "52", "--size", "1", "--continue", list_}, ""},
        {{"exclude", a_, b_, "--size", "1", "--list", list_}, "7\n"},
        {{"history", "--target", "1", "--size", "2", v_, a_}, "4660\n0\n"},
        {{"history", "--target", "0", "--size", "1", v_}, "52\n"},
    };
    for (const auto& [args, expected] : cases) {
        const Outcome outcome = RunCommand(args);
        EXPECT_EQ(outcome.status, 0) << args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, expected) << args[0];
    }
}

TEST_F(DiffscanRunCommands, BadInputExitsOneWithAMessage)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"compare", a_, b_}, "--size is required"},
        {{"compare", a_, b_, "--size", "3"}, "--size must be 1, 2 or 4"},
        {{"compare", a_, "--size", "1"}, "takes 2"},
        {{"compare", a_, files_.path("missing"), "--size", "1"}, "Cannot open"},
        {{"compare", a_, b_, "--size", "1", "--continue", badList_}, "not an offset: \"0x6\""},
        {{"compare", a_, b_, "--size", "1", "--continue", files_.path("nolist")}, "cannot read the list"},
        {{"compare", a_, b_, "--size", "1", "--frobnicate", "x"}, "unknown option --frobnicate"},
        {{"compare", a_, b_, "--size", "1", "--size", "2"}, "given twice"},
        {{"compare", a_, b_, "--size"}, "needs a value"},
        {{"value", v_, "12a", "--size", "1"}, "Invilid Search Value, input again"},
        {{"value", v_, "256", "--size", "1"}, "Invalid Search Value, too large"},
        {{"value", v_, "", "--size", "1"}, "Please enter the Search value"},
        {{"exclude", a_, b_, "--size", "1"}, "--list is required"},
        {{"history", "--target", "0x1F", "--size", "1", v_}, "Invilid Target History, input again"},
        {{"history", "--target", "100000000", "--size", "1", v_}, "too large"},
        {{"history", "--target", "4", "--size", "2", v_}, "File 1 is too short"},
        {{"history", "--target", "4", "--size", "2"}, "at least one file"},
        {{"search", a_}, "unknown command"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome outcome = RunCommand(args);
        EXPECT_EQ(outcome.status, 1) << message;
        EXPECT_EQ(outcome.out, "") << message;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    }
}

#ifdef DIFFSCAN_RUN
// Without arguments the program loads the library and shows the dialog, which stays open (so
// the program is still running when the time runs out) even though it had no Qt application.
TEST(DiffscanRunProgram, WithoutArgumentsOpensTheDialog)
{
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen timeout 2 ") + DIFFSCAN_RUN + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 124) << "timeout's status when the dialog was still open";
}
#endif

}  // namespace
