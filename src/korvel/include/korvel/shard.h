// "korvel --batch --shard I/N": one site-wide list of batch lines feeds
// every host, each running the lines whose target falls in its share. The
// share of a target is a fixed hash of its two words, so it is the same on
// every machine, in every run and for every order of the list. Pure: any
// thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "korvel/batch_line.h"

namespace korvel {

// Most shards a list is cut into.
constexpr uint64_t kMostShards = 1000000;

// Share `index` of `count`, 1 <= index <= count <= kMostShards.
struct Shard {
    uint64_t index = 1;
    uint64_t count = 1;
};

// "I/N" as decimal digits without sign, blank or leading zero; none when the
// word is of another form or out of range.
std::optional<Shard> parse_shard(std::string_view word);

// FNV-1a, 64 bits, of the directory word, one zero byte and the base name
// word, exactly as the line gives them (after its quotes are taken away,
// with no path resolved).
uint64_t target_hash(std::string_view directory, std::string_view base_name);

// The share of a line: target_hash of its first two words (a missing one,
// or every word of a line that is not run, as empty) modulo the count, plus
// one.
uint64_t shard_of(const BatchLine& line, uint64_t count);

}  // namespace korvel
