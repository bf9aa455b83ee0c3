// The row generator refuses a damaged data file: it names the line, exits non-zero and
// leaves the outputs as they were.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as an empty string, so two missing files would compare as
// equal. The check for "// Generated" in the first test rules that out for ModelRows.cpp.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Gives each test its own temporary directory and an in-memory copy of the real data. A test
// damages lines_, and Generate writes them out and runs the script on that copy, with its output
// directed to the same directory. The members are public because the damage lambdas reach them
// through a RowGenerator reference.
class RowGenerator : public testing::Test {
public:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the X characters, so it needs a writable array.
        char pattern[] = "/tmp/modelrows-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        lines_ = ReadLines(MODELS_DATA_FILE);
        ASSERT_GT(lines_.size(), 300u);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Index (0-based) of the first line that starts with the prefix.
    std::size_t Find(const std::string& prefix) const
    {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return i;
        ADD_FAILURE() << "no line starts with " << prefix;
        return 0;
    }

    struct Run {
        int status;
        std::string output;
    };
    Run Generate(bool check = false)
    {
        const fs::path data = dir_ / "models.txt";
        // The temporary stream closes at the end of the statement, so the whole file is written
        // before the script starts.
        std::ofstream(data) << [&] {
            std::string text;
            for (const auto& l : lines_) text += l + "\n";
            return text;
        }();
        // stderr is joined to stdout because popen captures only the latter, and the tests search
        // the output for the error text.
        std::string cmd = std::string(PYTHON3_EXECUTABLE) + " '" + MODELS_GEN_SCRIPT + "' --data '" + data.string() +
                          "' --out-dir '" + dir_.string() + "'" + (check ? " --check" : "") + " 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        Run run{-1, ""};
        if (!pipe) return run;
        char buf[512];
        while (fgets(buf, sizeof buf, pipe)) run.output += buf;
        const int status = pclose(pipe);
        // A process ended by a signal is reported as -1, like a pipe that could not be opened, so
        // neither can pass for the exit code 1 that a refused data file gives.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Both outputs must be exactly what they were before a failed run.
    void ExpectOutputsUntouched()
    {
        EXPECT_EQ(ReadFile(dir_ / "ModelRows.cpp"), "sentinel rows\n");
        EXPECT_EQ(ReadFile(dir_ / "ModelFactories.h"), "sentinel factories\n");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
        // The three are models.txt, which Generate writes itself, and the two outputs.
        EXPECT_EQ(files, 3u) << "a temporary file was left behind";
    }

    void PlaceSentinels()
    {
        std::ofstream(dir_ / "ModelRows.cpp") << "sentinel rows\n";
        std::ofstream(dir_ / "ModelFactories.h") << "sentinel factories\n";
    }

    fs::path dir_;
    std::vector<std::string> lines_;
};

TEST_F(RowGenerator, FreshRunReproducesTheCommittedSources)
{
    const Run run = Generate();
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path committed = fs::path(MODELS_GEN_SCRIPT).parent_path().parent_path();
    EXPECT_EQ(ReadFile(dir_ / "ModelRows.cpp"), ReadFile(committed / "ModelRows.cpp"));
    EXPECT_EQ(ReadFile(dir_ / "ModelFactories.h"), ReadFile(committed / "ModelFactories.h"));
    EXPECT_EQ(ReadFile(dir_ / "ModelRows.cpp").rfind("// Generated", 0), 0u) << "first line says it is generated";
    EXPECT_EQ(Generate(true).status, 0);
    std::ofstream(dir_ / "ModelRows.cpp", std::ios::app) << "// edited by hand\n";
    const Run stale = Generate(true);
    EXPECT_NE(stale.status, 0);
    EXPECT_NE(stale.output.find("ModelRows.cpp"), std::string::npos) << stale.output;
}

TEST_F(RowGenerator, DamagedDataStopsWithTheLineNumber)
{
    struct Damage {
        const char* what;
        std::function<std::size_t(RowGenerator&)> apply; // returns the 0-based line to be named
        const char* message;
    };
    const Damage damages[] = {
        {"duplicate PID",
         [](RowGenerator& g) {
             // 0x1008's USB2.0 row takes 0x1007's id.
             std::size_t i = g.Find("model 0x1008 |");
             // replace throws when find has found nothing, so a data line that no longer holds
             // this text fails the test instead of sending undamaged data to the script.
             g.lines_[i].replace(g.lines_[i].find("0x100D"), 6, "0x1007");
             return i;
         },
         "0x1007"},
        {"preview count that does not match the list",
         [](RowGenerator& g) {
             std::size_t i = g.Find("model 0x1146 |");
             g.lines_[i].replace(g.lines_[i].find("| 2 | 2 | 2 |"), 13, "| 2 | 3 | 2 |");
             return i;
         },
         "preview count 3"},
        {"group member that no row lists",
         [](RowGenerator& g) {
             std::size_t i = g.Find("group 0x100A 0x119C");
             g.lines_[i] = "group 0x100A 0x119E";
             return i;
         },
         "0x119E"},
        {"USB2.0 row out of place in the order",
         [](RowGenerator& g) {
             std::size_t i = g.Find("order 0x1146/0x1147");
             g.lines_[i].replace(0, std::string("order 0x1146/0x1147").size(), "order 0x1146");
             return i;
         },
         "0x1146"},
        {"malformed flags",
         [](RowGenerator& g) {
             std::size_t i = g.Find("model 0x11E0 |");
             g.lines_[i].replace(g.lines_[i].find("0x836B44E1"), 10, "0x836Z44E1");
             return i;
         },
         "flags"},
    };
    const std::vector<std::string> pristine = lines_;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from the full data again; otherwise the damage of an earlier case would
        // remain and could be reported first.
        lines_ = pristine;
        PlaceSentinels();
        // lines_ counts from 0, the script's messages from 1. ReadLines drops each newline and
        // Generate puts it back, so index i becomes line i + 1.
        const std::size_t line = d.apply(*this) + 1;
        const Run run = Generate();
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("models.txt:" + std::to_string(line) + ":"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(d.message), std::string::npos) << run.output;
        ExpectOutputsUntouched();
    }
}

TEST_F(RowGenerator, ModelMissingFromTheOrderIsNamed)
{
    PlaceSentinels();
    // The first order line has to begin with this pair for the cut below to fit. What is left
    // starts with a space, so "order" plus the rest is again an order line.
    std::size_t i = Find("order ");
    // Drop the first entry (0x1146/0x1147) from the order.
    lines_[i] = "order" + lines_[i].substr(std::string("order 0x1146/0x1147").size());
    const Run run = Generate();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("0x1146 is missing from the order"), std::string::npos) << run.output;
    // The line named is that of the model, not of the order, which no longer mentions it. The edit
    // changed text within a line and moved none, so Find still gives the right number.
    EXPECT_NE(run.output.find("models.txt:" + std::to_string(Find("model 0x1146 |") + 1) + ":"), std::string::npos)
        << run.output;
    ExpectOutputsUntouched();
}
