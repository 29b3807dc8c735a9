#pragma once
// The fixed table of genre names that an ID3v1 tag's genre byte indexes.

#include <cstddef>
#include <string_view>

namespace cadenzo::mediainfo {

// Number of named genres; indexes 0 to kGenreCount - 1 have a name.
constexpr size_t kGenreCount = 148;

// The genre name for `index`, spelt exactly as taggers of the time wrote it
// (odd spellings included); empty for an index of kGenreCount or more.
std::string_view GenreName(unsigned index);

} // namespace cadenzo::mediainfo
