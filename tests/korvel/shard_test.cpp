// The shard of a batch line: the I/N word, and the hash against values
// computed apart from this code (FNV-1a 64 by its published definition, in
// Python), which the manual lists too, so every host agrees on every line.
#include "korvel/shard.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(Shard, TheWordIN) {
    struct Case {
        const char* word;
        std::optional<Shard> shard;
    };
    const Case cases[] = {
        {"1/4", Shard{1, 4}},
        {"4/4", Shard{4, 4}},
        {"1/1", Shard{1, 1}},
        {"1000000/1000000", Shard{1000000, 1000000}},
        {"0/4", std::nullopt},        // shards count from 1
        {"5/4", std::nullopt},        // beyond the count
        {"1/0", std::nullopt},
        {"1/1000001", std::nullopt},  // more than kMostShards
        {"1/99999999999999999999", std::nullopt},  // past 64 bits
        {"01/4", std::nullopt},       // a leading zero
        {"+1/4", std::nullopt},
        {" 1/4", std::nullopt},
        {"1/4 ", std::nullopt},
        {"1/4/4", std::nullopt},
        {"1-4", std::nullopt},
        {"/4", std::nullopt},
        {"1/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::optional<Shard> got = parse_shard(c.word);
        ASSERT_EQ(got.has_value(), c.shard.has_value());
        if (got) {
            EXPECT_EQ(got->index, c.shard->index);
            EXPECT_EQ(got->count, c.shard->count);
        }
    }
}

TEST(Shard, KnownHashes) {
    struct Case {
        std::string directory;
        std::string base_name;
        uint64_t hash;
    };
    const Case cases[] = {
        {"", "", 12638153115695167455u},  // the offset basis after one zero byte
        {"a", "t1", 12349614006680227891u},
        {"/var/lib/korvel/sw1", "port7", 18130625740150612065u},
        // The same files named otherwise are another target's words.
        {"/var/lib/korvel", "sw1/port7", 11447904032547165045u},
        {"/var/lib/korvel/sw1/", "port7", 1907262926675547594u},
        // Bytes as they are: UTF-8, and one that is no UTF-8.
        {"d", "t \xc3\xa9\xff", 15070728422490497850u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " " + c.base_name);
        EXPECT_EQ(target_hash(c.directory, c.base_name), c.hash);
    }
    // The zero byte keeps the two words apart.
    EXPECT_NE(target_hash("/var/lib/korvel", "sw1"), target_hash("/var/lib/korvel/", "sw1"));
    EXPECT_NE(target_hash("ab", "c"), target_hash("a", "bc"));
}

TEST(Shard, ALinesShareIsItsTargetsHashModuloTheCount) {
    BatchLine line;
    line.status = BatchLine::kRun;
    line.words = {"/var/lib/korvel/sw1", "port7", "1700000000", "u", "1", "2", "3"};
    // 18130625740150612065 mod 2, 4 and 10 is 1, 1 and 5.
    EXPECT_EQ(shard_of(line, 2), 2u);
    EXPECT_EQ(shard_of(line, 4), 2u);
    EXPECT_EQ(shard_of(line, 10), 6u);
    // Only the first two words count.
    line.words.resize(2);
    EXPECT_EQ(shard_of(line, 10), 6u);
    // A line of one word, and one that is not run, hash their missing words as empty.
    line.words = {"--version"};
    EXPECT_EQ(shard_of(line, 1000000), target_hash("--version", "") % 1000000 + 1);
    line.status = BatchLine::kUnterminatedQuote;
    line.words = {"a", "t1"};
    EXPECT_EQ(shard_of(line, 10), 12638153115695167455u % 10 + 1);  // 6
}

}  // namespace
}  // namespace korvel
