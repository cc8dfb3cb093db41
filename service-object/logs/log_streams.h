#pragma once
// File streams as the operation log uses them: binary streams (line ends are written as CR LF
// by the callers) opened for reading and writing without ever truncating. Any thread.

#include <cstdint>
#include <fstream>
#include <string>

// Opened for reading and writing, created when missing, never truncated; not open (is_open()
// false) when it cannot be opened, for example when a directory stands at its name.
std::fstream OpenReadWriteFile(const std::string& path);
// Opened for reading and appending (every write goes to the end), created when missing.
std::fstream OpenAppendFile(const std::string& path);
// The length in bytes of an open stream, leaving the read position at the start; -1 on error.
int64_t StreamLength(std::fstream& file);
// Everything from the start of the stream; false on a read error.
bool ReadAll(std::fstream& file, std::string* text);
