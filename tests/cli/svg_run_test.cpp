// An image named .svg through the binary: the summary lines, messages and
// status of the PNG of the same graph; a document xmllint finds well formed
// and valid against the structure the tests need (svg_structure.rng), whose
// data area rsvg-convert draws as the PNG shows it; a title of every script
// as given; and the output-file rules of every image, at a link, a FIFO or
// another account's file alike. Chromium shows the SVGs in the collector's
// browser test.
#include <gd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "korvel_run.h"
#include "long_history.h"
#include "png_image.h"
#include "program_run.h"
#include "svg_path.h"

namespace korvel {
namespace {

using testing::PngImage;
using testing::read_file;
using testing::Result;
using testing::RGB;
using testing::TempDir;
using testing::write_file;

constexpr int64_t kNewest = 1766577600;  // the full log's newest row
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::string kSchema = KORVEL_SOURCE_DIR "/tests/cli/svg_structure.rng";

// A full log, busy in every column.
void seed(const TempDir& dir) {
    write_file(dir.file("target.log"), testing::long_history_text(kNewest));
}

std::vector<std::string> graph_words(const TempDir& dir, const std::string& image,
                                     const std::vector<std::string>& before = {},
                                     const std::string& step = "300", const std::string& grow = "0") {
    std::vector<std::string> w{dir.path, "target", std::to_string(kNewest)};
    w.insert(w.end(), before.begin(), before.end());
    const std::vector<std::string> graph{"p", image, "125000", "125000", "400", "100", "1", "1",
                                         grow, step, "1",    "4",      "1"};
    w.insert(w.end(), graph.begin(), graph.end());
    return w;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

bool is_svg(const std::string& bytes) {
    return bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0) == 0 &&
           bytes.size() > 7 && bytes.compare(bytes.size() - 7, 7, "</svg>\n") == 0;
}

// The same run drawing a .png and a .svg: what the caller reads is the same.
TEST(SvgRun, SummaryLinesMessagesAndStatusAreThePngs) {
    struct Case {
        const char* why;
        std::vector<std::string> before;  // words before the graph command
        std::vector<std::string> after;   // and after it
        std::string directory = "";       // of the image
    } const cases[] = {
        {"a day graph", {}, {}},
        {"the percentage after an update, a title, a key, -t and S 3",
         {"u", "1234568890123", "987655321098", "12500000", "T", "[eth0]", "Y", "-t", "S", "3"},
         {}},
        {"a later command that stops the run", {}, {"x"}},
        {"a title too long, after the graph", {}, {"T", "[" + std::string(99, 'x') + "]"}},
        {"a graph in a directory that is missing", {}, {}, "nosuch/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Result runs[2];
        std::string images[2];
        for (int k = 0; k < 2; ++k) {
            TempDir dir;
            seed(dir);
            const std::string name = c.directory + (k ? "graph.svg" : "graph.png");
            std::vector<std::string> words = graph_words(dir, name, c.before);
            words.insert(words.end(), c.after.begin(), c.after.end());
            runs[k] = testing::run_korvel(words);
            images[k] = testing::file_exists(dir.file(name)) ? read_file(dir.file(name)) : "";
        }
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(replaced(runs[1].err, "graph.svg", "graph.png"), runs[0].err);
        EXPECT_EQ(images[0].rfind("\x89PNG", 0) == 0, !images[0].empty());
        EXPECT_EQ(is_svg(images[1]), !images[1].empty());
        EXPECT_EQ(images[0].empty(), images[1].empty());
    }
}

// Graphs that put every kind of element and text into the document, the
// graph words' too.
const std::vector<std::vector<std::string>> kStyles = {
    {},
    {"u", "1234568890123", "987655321098", "12500000", "-t", "T", "[Traffic of eth0]", "Y", "S", "3"},
    {"T", "[a<b & \"c\" 'd'> \\\\e \xff\xfe bad]", "l", "[Bits per Second \xe2\x80\x93 \xce\xb1]"},
    {"T", "[tab\tline\nfeed\x01\x1f\x7f bell\x07]", "-b", "-a", "-i", "-o"},
    {"G", "#1e1e1e", "#a0a0a0", "#5a5a5a", "#e0e0e0", "-t", "Y", "V", "D", "P", "sum"},
};

TEST(SvgRun, DocumentIsWellFormedAndValid) {
    KORVEL_NEED_TOOL(xmllint, "xmllint");
    for (const std::vector<std::string>& style : kStyles) {
        SCOPED_TRACE(::testing::PrintToString(style));
        TempDir dir;
        seed(dir);
        const Result r = testing::run_korvel(graph_words(dir, "graph.svg", style));
        ASSERT_EQ(r.status, 0) << r.err;
        const Result well_formed = testing::run_program({xmllint, "--noout", dir.file("graph.svg")});
        EXPECT_EQ(well_formed.status, 0) << well_formed.err;
        EXPECT_EQ(well_formed.err, "");
        const Result valid =
            testing::run_program({xmllint, "--noout", "--relaxng", kSchema, dir.file("graph.svg")});
        EXPECT_EQ(valid.status, 0) << valid.err;
    }
}

// The pixels of the in area's strokes, read from the SVG's path of class
// "in": column by column, the rows each covers.
std::map<int, std::set<int>> in_area(const std::string& svg) {
    std::map<int, std::set<int>> rows;
    const bool read = testing::for_each_stroke(
        testing::path_data(svg, "in"), [&](int x, int y, int length, bool down) {
            for (int k = 0; k < length; ++k) rows[down ? x : x + k].insert(down ? y + k : y);
        });
    EXPECT_TRUE(read);
    return rows;
}

// rsvg-convert draws the SVG at the PNG's size: at least 99 % of the data
// area's pixels are the PNG's, and every column of the in area, as the
// SVG's numbers give it, is the PNG's column of the in area's colour.
TEST(SvgRun, RsvgConvertDrawsThePngsDataArea) {
    KORVEL_NEED_TOOL(rsvg, "rsvg-convert");
    struct Case {
        const char* why;
        std::string step, grow;
    } const cases[] = {
        {"a day graph", "300", "0"},
        {"a week graph, growright: each column's lines over the next one's", "1800", "1"},
        {"a year graph", "86400", "0"},
    };
    constexpr RGB kIn{0, 235, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        seed(dir);
        const Result png = testing::run_korvel(graph_words(dir, "graph.png", {}, c.step, c.grow));
        const Result svg = testing::run_korvel(graph_words(dir, "graph.svg", {}, c.step, c.grow));
        ASSERT_EQ(png.status, 0) << png.err;
        ASSERT_EQ(svg.status, 0) << svg.err;
        const Result drawn = testing::run_program(
            {rsvg, "-w", "500", "-h", "135", "-o", dir.file("rsvg.png"), dir.file("graph.svg")});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        const PngImage ours(dir.file("graph.png"));
        const testing::DrawnColours theirs(dir.file("rsvg.png"));
        ASSERT_NE(ours.im, nullptr);
        ASSERT_NE(theirs.im, nullptr);
        ASSERT_EQ(gdImageSX(theirs.im), 500);
        ASSERT_EQ(gdImageSY(theirs.im), 135);
        // The data area and its frame: columns 81 to 481, rows 14 to 114.
        int same = 0, all = 0;
        for (int y = 14; y <= 114; ++y) {
            for (int x = 81; x <= 481; ++x) {
                ++all;
                same += ours.at(x, y) == theirs.at(x, y);
            }
        }
        EXPECT_GE(same * 100, all * 99) << same << " of " << all << " pixels the same";
        const std::map<int, std::set<int>> columns = in_area(read_file(dir.file("graph.svg")));
        EXPECT_FALSE(columns.empty());
        for (int x = 81; x <= 481; ++x) {
            std::set<int> png_rows;
            for (int y = 14; y <= 114; ++y) {
                if (ours.at(x, y) == kIn) png_rows.insert(y);
            }
            const auto svg_rows = columns.find(x);
            EXPECT_EQ(svg_rows == columns.end() ? std::set<int>{} : svg_rows->second, png_rows)
                << "column " << x;
        }
    }
}

TEST(SvgRun, TitlesOfEveryScriptAsGiven) {
    const char* const titles[] = {
        "Latin: pört7 – café",
        "Greek: Κίνηση δικτύου",
        "Cyrillic: Сетевой трафик",
        "CJK: 网络流量 ネットワーク 네트워크",
        "RTL: תעבורת רשת حركة الشبكة",
    };
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        TempDir dir;
        seed(dir);
        const Result r =
            testing::run_korvel(graph_words(dir, "graph.svg", {"T", "[" + std::string(title) + "]"}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = read_file(dir.file("graph.svg"));
        EXPECT_NE(svg.find("\">" + std::string(title) + "</text>"), std::string::npos);
    }
}

// A title of a megabyte, in words the shell can pass: refused as the
// legend grammar refuses any title past 98 characters, and no image.
TEST(SvgRun, AMegabyteTitleIsRefusedAsForThePng) {
    std::vector<std::string> title{"T"};
    for (int k = 0; k < 8; ++k) title.push_back(std::string(k == 0 ? "[" : "") + std::string(128 * 1024 - 2, 'x'));
    title.back() += "]";
    Result runs[2];
    for (int k = 0; k < 2; ++k) {
        TempDir dir;
        seed(dir);
        const std::string name = k ? "graph.svg" : "graph.png";
        std::vector<std::string> words = {dir.path, "target", std::to_string(kNewest)};
        words.insert(words.end(), title.begin(), title.end());
        const std::vector<std::string> graph = graph_words(dir, name);
        words.insert(words.end(), graph.begin() + 3, graph.end());
        runs[k] = testing::run_korvel(words);
        EXPECT_FALSE(testing::file_exists(dir.file(name)));
    }
    EXPECT_NE(runs[0].status, 0);
    EXPECT_FALSE(runs[0].err.empty());
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
}

// What a run leaves at the image's name and says of it.
struct Outcome {
    int status = -1;
    std::string err;
    mode_t type = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    std::string kind;     // what the name holds: "image", "other", or ""
    std::string victim;   // the file a link points at
    std::string through;  // what a reader of a FIFO at the name received
};

mode_t type_of(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Every rule of an image's name, for a .svg as for a .png: the PNG's run is
// the oracle, and the SVG's must leave and say the same, with its own bytes.
TEST(SvgRun, OutputFileRulesAsForEveryImage) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
    struct Case {
        const char* why;
        // Puts something at `name` in `dir`, a directory any account may
        // write; `elsewhere` is another directory.
        std::function<void(const TempDir& dir, const std::string& name, const TempDir& elsewhere)> arrange;
        bool as_nobody = false;  // the run itself as that account
        bool reader = false;     // a reader opens the FIFO at the name
    };
    const auto plant_link = [](const std::string& at, const std::string& to) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0);
        ASSERT_EQ(::lchown(at.c_str(), kNobody, kNogroup), 0);
    };
    const Case cases[] = {
        {"another account's link to a file",
         [&](const TempDir& d, const std::string& n, const TempDir& e) {
             write_file(e.file("victim"), "precious");
             plant_link(d.file(n), e.file("victim"));
         }},
        {"another account's dangling link",
         [&](const TempDir& d, const std::string& n, const TempDir& e) { plant_link(d.file(n), e.file("nowhere")); }},
        {"another account's FIFO with no reader",
         [](const TempDir& d, const std::string& n, const TempDir&) {
             ASSERT_EQ(::mkfifo(d.file(n).c_str(), 0666), 0);
             ASSERT_EQ(::chown(d.file(n).c_str(), kNobody, kNogroup), 0);
         }},
        {"the run's own FIFO, with a reader",
         [](const TempDir& d, const std::string& n, const TempDir&) {
             ASSERT_EQ(::mkfifo(d.file(n).c_str(), 0666), 0);
         },
         false, true},
        {"a character device like /dev/null, made here",
         [](const TempDir& d, const std::string& n, const TempDir&) {
             ASSERT_EQ(::mknod(d.file(n).c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         }},
        {"another account's file: replaced, its owner and mode kept",
         [](const TempDir& d, const std::string& n, const TempDir&) {
             write_file(d.file(n), "an earlier image");
             ASSERT_EQ(::chown(d.file(n).c_str(), kNobody, kNogroup), 0);
             ASSERT_EQ(::chmod(d.file(n).c_str(), 0604), 0);
         }},
        {"the run's own file in a directory it may not write: rewritten where it is",
         [](const TempDir& d, const std::string& n, const TempDir&) {
             write_file(d.file(n), "an earlier image");
             ASSERT_EQ(::chown(d.file(n).c_str(), kNobody, kNogroup), 0);
             ASSERT_EQ(::chmod(d.path.c_str(), 0755), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome seen[2];
        for (int k = 0; k < 2; ++k) {
            const std::string name = k ? "graph.svg" : "graph.png";
            TempDir dir, elsewhere, scratch;
            seed(dir);
            ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
            ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0644), 0);
            c.arrange(dir, name, elsewhere);
            if (::testing::Test::HasFatalFailure()) return;
            // The FIFO's reader is there before the run: the image fits in
            // the pipe's buffer, read once the run has ended.
            const int reader = c.reader ? ::open(dir.file(name).c_str(), O_RDONLY | O_NONBLOCK) : -1;
            if (c.reader) {
                ASSERT_GE(reader, 0);
            }
            testing::ChildSetup setup;
            if (c.as_nobody) setup.as_user = kNobody;
            const Result r = testing::run_child(graph_words(dir, name), setup, scratch);
            std::string received;
            if (reader >= 0) {
                char buffer[4096];
                for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
                    received.append(buffer, static_cast<std::size_t>(n));
                }
                ::close(reader);
            }
            if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
            Outcome& o = seen[k];
            o.status = r.status;
            o.err = replaced(r.err, name, "graph.png");
            struct stat st {};
            o.type = type_of(dir.file(name), st);
            o.owner = st.st_uid;
            o.mode = st.st_mode & 07777;
            if (o.type == S_IFREG) {
                const std::string bytes = read_file(dir.file(name));
                const bool image = k ? is_svg(bytes) : bytes.rfind("\x89PNG", 0) == 0;
                o.kind = image ? "image" : "other";
            }
            if (testing::file_exists(elsewhere.file("victim"))) o.victim = read_file(elsewhere.file("victim"));
            if (testing::file_exists(elsewhere.file("nowhere"))) o.victim = "created";
            const bool image = k ? is_svg(received) : received.rfind("\x89PNG", 0) == 0;
            o.through = received.empty() ? "" : image ? "image" : "other";
        }
        EXPECT_EQ(seen[1].status, seen[0].status);
        EXPECT_EQ(seen[1].err, seen[0].err);
        EXPECT_EQ(seen[1].type, seen[0].type);
        EXPECT_EQ(seen[1].owner, seen[0].owner);
        EXPECT_EQ(seen[1].mode, seen[0].mode);
        EXPECT_EQ(seen[1].kind, seen[0].kind);
        EXPECT_EQ(seen[1].victim, seen[0].victim);
        EXPECT_EQ(seen[1].through, seen[0].through);
        if (c.reader) {
            EXPECT_EQ(seen[1].through, "image") << "the reader got no SVG";
        }
        std::printf("[ outcome  ] %s: status %d, %s\n", c.why, seen[0].status,
                    seen[0].err.empty() ? "no message" : seen[0].err.c_str());
    }
}

}  // namespace
}  // namespace korvel
