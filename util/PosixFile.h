// File descriptor helpers of the utility library.
#pragma once

#include <cstddef>
#include <string>

namespace kivUtil::posix {

// Writes all of text, retrying short writes and interrupted calls.
bool WriteAll(int fd, const std::string& text);
// Reads exactly size bytes at offset, retrying short and interrupted reads;
// false at the end of the file or on an error.
bool ReadAllAt(int fd, void* to, std::size_t size, long long offset);

}  // namespace kivUtil::posix
