// File copy as a user meets it: the real program run headless on images
// made by mkfs.fat and mtools, every copy judged by mtools (bytes, date,
// time, attributes) and every image by fsck.fat -n.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <random>
#include <sstream>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

// Main menu: COPY, FILE, then the source and the target drive.
std::string CopyFrom(char source, char target) {
    return std::string("Down Enter Enter \"") + source + "\" Enter \"" + target + "\" Enter ";
}

struct HostFile {
    std::string dosName;  // "BOOK.TXT"
    std::string content;
    int year, month, day, hour, minute;
    std::string attributes;  // for mattrib: "+h +s +r"
};

std::string Bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, 0);
    for (char& c : s) c = char(random());
    return s;
}

// What mtools says of a file: its mdir line (name, size, date, time) and
// its mattrib attributes.
struct Seen {
    std::string line, attributes;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "[" << s.line << "] [" << s.attributes << "]";
}

Seen SeenByMtools(const std::string& image, const std::string& directory,
                  const std::string& dosName) {
    const size_t dot = dosName.find('.');
    std::string name = dosName.substr(0, dot),
                ext = dot == std::string::npos ? "" : dosName.substr(dot + 1);
    name.resize(8, ' ');
    Seen seen;
    std::istringstream lines(qbtest::Mdir(image, "::" + directory).output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " " + ext, 0) == 0) seen.line = line;
    const qbtest::ToolResult attrib =
        qbtest::RunTool({"mattrib", "-i", image, "::" + directory + "/" + dosName});
    seen.attributes = attrib.output.substr(0, attrib.output.find("::"));
    return seen;
}

// The names of a directory in the order of its entries.
std::vector<std::string> EntryOrder(const std::string& image, const std::string& directory) {
    std::vector<std::string> names;
    std::istringstream lines(qbtest::Mdir(image, "::" + directory).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 12 || line[0] == ' ' || line[0] == '.' ||
            line.find("<DIR>") != std::string::npos || line.rfind("Directory", 0) == 0)
            continue;
        std::string name = line.substr(0, 8), ext = line.substr(9, 3);
        name.erase(name.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.push_back(ext.empty() ? name : name + "." + ext);
    }
    return names;
}

class FileCopyTest : public ::testing::Test {
protected:
    // A diskette of `kilobytes` with the files, each with its date, time
    // and attributes.
    std::string Diskette(const std::string& name, int kilobytes, const std::vector<HostFile>& files,
                         const std::string& mkfs = "-F 12") {
        const std::string image = session.Path(name);
        qbtest::WriteBaseImage(qbtest::Formatted(mkfs, unsigned(kilobytes)), image);
        for (const HostFile& f : files) Put(image, "", f);
        return image;
    }
    void Put(const std::string& image, const std::string& directory, const HostFile& f) {
        const std::string host = session.Path("host-" + f.dosName);
        session.WriteFile("host-" + f.dosName, f.content);
        std::tm tm{};
        tm.tm_year = f.year - 1900;
        tm.tm_mon = f.month - 1;
        tm.tm_mday = f.day;
        tm.tm_hour = f.hour;
        tm.tm_min = f.minute;
        tm.tm_isdst = -1;
        const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
        ASSERT_EQ(utime(host.c_str(), &times), 0);
        ASSERT_EQ(qbtest::Mcopy(image, host, "::" + directory + "/" + f.dosName).exitCode, 0);
        if (!f.attributes.empty()) {
            std::vector<std::string> argv = {"mattrib", "-i", image};
            std::istringstream words(f.attributes);
            for (std::string w; words >> w;) argv.push_back(w);
            argv.push_back("::" + directory + "/" + f.dosName);
            ASSERT_EQ(qbtest::RunTool(argv).exitCode, 0);
        }
    }
    std::string Content(const std::string& image, const std::string& path) {
        const std::string host = session.Path("out.bin");
        std::remove(host.c_str());
        if (qbtest::McopyOut(image, "::" + path, host).exitCode != 0) return "<missing>";
        return session.ReadFile("out.bin");
    }
    void ExpectSound(const std::string& image) {
        const qbtest::ToolResult fsck = qbtest::FsckFat(image);
        EXPECT_EQ(fsck.exitCode, 0) << image << "\n" << fsck.output;
    }
    qbtest::Result Run(const std::vector<std::string>& args, const std::string& keys) {
        qbtest::Result run = session.Run(args, keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }

    qbtest::Session session;
    const std::vector<HostFile> files = {
        {"BOOK.TXT", std::string(5000, 'b'), 1985, 1, 5, 13, 6, ""},
        {"CODE.BIN", Bytes(70000, 1), 1991, 7, 31, 23, 58, ""},
        {"EMPTY.DAT", "", 1988, 2, 29, 0, 0, "+a"},
        {"SECRET.SYS", Bytes(1500, 2), 1983, 12, 24, 9, 30, "+h +s +r"},
    };
};

// Copies to another drive in the order of the numbers given: into the root
// of a diskette, and into a sub-directory of a hard disk where a read-only,
// hidden file of the same name is replaced without a question.
TEST_F(FileCopyTest, CopiesInNumberOrderKeepingBytesDatesAndAttributes) {
    const std::string a = Diskette("a.img", 720, files);
    const std::string b = Diskette("b.img", 360, {});
    qbtest::ImageRecipe hard = qbtest::Formatted("-F 16", 10240);
    hard.directories = {"WORK", "WORK/OLD"};
    const std::string c = session.Path("c.img");
    qbtest::WriteBaseImage(hard, c);
    Put(c, "/WORK/OLD", {"BOOK.TXT", "old book", 1980, 1, 1, 0, 0, "+r +h"});

    // Directory order BOOK, CODE, EMPTY, SECRET; numbered SECRET, BOOK,
    // EMPTY, CODE.
    const std::string mark = "Down Down Down Enter Home Enter Down Down Enter Up Enter \"G\" ";
    struct Case {
        char target;
        std::string image, directory, choose;
    } cases[] = {
        {'B', b, "", ""},
        {'C', c, "/WORK/OLD", "Right Right Enter "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        const std::vector<uint8_t> sourceBefore = qbtest::ReadBytes(a);
        qbtest::Result run =
            Run({"--drive", "A=" + a, "--drive", std::string(1, k.target) + "=" + k.image},
                CopyFrom('A', k.target) + mark + k.choose + "Snap");
        // Back in the list, which shows the files again (the marks used).
        EXPECT_EQ(run.Last().Trimmed(0).substr(0, 28), "Quenbrix - File Copy Service");
        EXPECT_NE(run.Last().FindRow("SECRET   SYS"), -1) << run.Last().ToString();
        for (const HostFile& f : files) {
            SCOPED_TRACE(f.dosName);
            EXPECT_EQ(Content(k.image, k.directory + "/" + f.dosName), f.content);
            const Seen original = SeenByMtools(a, "", f.dosName);
            ASSERT_NE(original.line, "");
            EXPECT_EQ(SeenByMtools(k.image, k.directory, f.dosName), original);
        }
        ExpectSound(k.image);
        EXPECT_EQ(qbtest::ReadBytes(a), sourceBefore);
    }
    EXPECT_EQ(EntryOrder(b, "/"),
              (std::vector<std::string>{"SECRET.SYS", "BOOK.TXT", "EMPTY.DAT", "CODE.BIN"}));
}

}  // namespace
