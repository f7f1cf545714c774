// Document paths, as the sync hands them to a DocumentStore: segments joined
// by "/", relative to the store's documents root ("pcs/{PC_ID}/accounts/ana").
// Inside a segment, "%" and two hex digits is an escape, so an identifier
// that holds "/" or "%" keeps to its one segment ("pai/mae" is "pai%2Fmae",
// "p%41" is "p%2541"); every other character stands for itself. The client
// sends each segment's identifier percent-encoded whole.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// `identifier` (a PC code, a user name) as one segment of a document path.
std::string path_segment(std::string_view identifier);

// UTF-8 text as one URL path segment or query value: letters, digits and
// "-._~" stay, every other byte becomes %XX, so no character of a name can
// split a segment or start a query or fragment.
std::string _percent_encode(std::string_view text);
// %XX escapes back to their bytes; a "%" not followed by two hex digits stays.
std::string _percent_decode(std::string_view text);

}  // namespace cloud
