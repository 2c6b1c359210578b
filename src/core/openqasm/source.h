#pragma once

// The files a program is read from: the program's own, and the includes found in the folders
// of the include path.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace circuitcore::qasm2 {

// The system reads a path up to its first NUL: one with a NUL inside would name another file.
// Throws ParseError.
void refuse_embedded_nul(const std::string& path, const char* what);

// The whole file, refused past `budget` bytes before anything is read. Throws FileError with
// the system's error number for what open() refuses, a folder included, else ParseError.
std::string read_file(const std::string& path, std::size_t budget);

class IncludePath {
public:
    // Refuses a folder with a NUL in its name.
    explicit IncludePath(const std::vector<std::string>& folders);

    // The included file `name`: a relative path, without `..`, found in the first folder that
    // holds it and, its links followed, still inside one. Throws ParseError or FileError
    // without a position, for the reader to place.
    std::string read(const std::string& name, std::size_t budget);

private:
    bool inside(const std::filesystem::path& real);

    const std::vector<std::string>& folders_;
    // The folders with every link resolved (empty for one that does not exist), once a file is
    // included.
    std::vector<std::filesystem::path> real_folders_;
};

}  // namespace circuitcore::qasm2
