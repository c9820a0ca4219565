// FNV-1a because it is short, public and byte-order free: anyone can
// compute a target's shard from this page, in any language, and get the
// host the batch would give it.
#include "korvel/shard.h"

#include <string_view>

namespace korvel {

namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037u;
constexpr uint64_t kFnvPrime = 1099511628211u;

void add_bytes(uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
}

// A whole number in [1, kMostShards] written plainly, else none.
std::optional<uint64_t> shard_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 7 || digits[0] == '0') return std::nullopt;
    uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > kMostShards) return std::nullopt;
    return n;
}

}  // namespace

std::optional<Shard> parse_shard(std::string_view word) {
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<uint64_t> index = shard_number(word.substr(0, slash));
    const std::optional<uint64_t> count = shard_number(word.substr(slash + 1));
    if (!index || !count || *index > *count) return std::nullopt;
    return Shard{*index, *count};
}

uint64_t target_hash(std::string_view directory, std::string_view base_name) {
    uint64_t hash = kFnvOffsetBasis;
    add_bytes(hash, directory);
    add_bytes(hash, std::string_view("\0", 1));
    add_bytes(hash, base_name);
    return hash;
}

uint64_t shard_of(const BatchLine& line, uint64_t count) {
    const std::size_t words = line.status == BatchLine::kRun ? line.words.size() : 0;
    std::string_view directory;
    std::string_view base_name;
    if (words > 0) directory = line.words[0];
    if (words > 1) base_name = line.words[1];
    return target_hash(directory, base_name) % count + 1;
}

}  // namespace korvel
