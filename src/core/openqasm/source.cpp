/*
 * Loads text from disk and resolves include names against a list of folders, throwing rather than
 * returning partial contents. IncludePath::read screens the name as text, takes the first folder
 * with a regular file of that name, resolves its links, asks inside() whether the result still
 * lies in a folder, and passes the resolved path to read_file. A failed system call in read_file
 * becomes a FileError with its error number, while what is refused by rule becomes a ParseError
 * with no file and position 0. The resolved folders are kept after the first call of inside().
 */
#include "core/openqasm/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/openqasm/limits.h"
#include "core/openqasm/parse.h"
#include "core/user_text.h"

namespace circuitcore::qasm2 {

ParseError::ParseError(const std::string& message, std::string file, std::size_t line,
                       std::size_t column)
    : std::runtime_error(message), file(std::move(file)), line(line), column(column) {}

FileError::FileError(const std::string& message, int number)
    : std::runtime_error(message), number(number) {}

void refuse_embedded_nul(const std::string& path, const char* what) {
    if (path.find('\0') != std::string::npos) {
        throw ParseError(std::string("embedded null byte in ") + what, {}, 0, 0);
    }
}

// Opened without blocking and checked on the open file, so that a FIFO or a device neither
// hangs nor streams.
std::string read_file(const std::string& path, std::size_t budget) {
    const std::string shown = quoted_text(path);
    // The error number comes in as an argument, so errno is read before building the message can
    // change it.
    const auto system_error = [&](const char* doing, int number) {
        return FileError(std::string(doing) + " " + shown + ": " + std::strerror(number), number);
    };
    // Closes the file on return and on each throw below; a failed open leaves a negative number,
    // which is skipped.
    struct Descriptor {
        int number;
        ~Descriptor() {
            if (number >= 0) ::close(number);
        }
    } const file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int descriptor = file.number;
    if (descriptor < 0) throw system_error("cannot open", errno);
    struct stat status{};
    if (::fstat(descriptor, &status) != 0) throw system_error("cannot read", errno);
    // Opening a folder for reading succeeds, so it is caught here and given the number that
    // reading it would give.
    if (S_ISDIR(status.st_mode)) throw system_error("cannot read", EISDIR);
    if (!S_ISREG(status.st_mode)) {
        throw ParseError(shown + " is not a regular file", {}, 0, 0);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Checked before the buffer is allocated, so a huge file costs no memory. A file of exactly
    // `budget` bytes passes.
    if (size > budget) {
        throw ParseError(shown + " is " + std::to_string(size) +
                             " bytes: more than the input limit of " +
                             std::to_string(kMaxInputBytes) + " bytes",
                         {}, 0, 0);
    }
    // One byte past the size, which must find the end.
    std::string contents(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t got = ::read(descriptor, contents.data() + done, contents.size() - done);
        // A signal can interrupt a read before it yields a byte: the same offset is tried again. A
        // short read just moves the offset on.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw system_error("cannot read", errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // For 10 bytes the buffer holds 11: an unchanged file stops at 10, one that grew fills 11, and
    // one that shrank stops earlier.
    if (done != size) {
        throw ParseError(shown + " changed while it was read", {}, 0, 0);
    }
    contents.pop_back();
    return contents;
}

// The folders are held by reference: the caller's vector must outlive this object, and stay
// unchanged once inside() has resolved it.
IncludePath::IncludePath(const std::vector<std::string>& folders) : folders_(folders) {
    for (const std::string& folder : folders_) {
        refuse_embedded_nul(folder, "an include_path folder");
    }
}

std::string IncludePath::read(const std::string& name, std::size_t budget) {
    const std::filesystem::path relative(name);
    bool escapes = relative.empty() || relative.is_absolute();
    for (const auto& part : relative) {
        // Whole components are compared: `a/../b.inc` is refused although it would stay inside,
        // while `..b.inc` is an ordinary name.
        escapes = escapes || part == "..";
    }
    if (escapes) {
        throw ParseError("include " + quoted_text(name) +
                             ": only a relative path inside the include path is allowed",
                         {}, 0, 0);
    }
    for (const std::string& folder : folders_) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / relative;
        std::error_code error;
        // With an error code passed, a missing folder gives false instead of throwing, and the
        // search goes on to the next one.
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        // What is read is the file a link leads to: it too must be inside the folders.
        const std::filesystem::path real = std::filesystem::canonical(candidate, error);
        // A refused link ends the search: later folders are not tried for the same name.
        if (error || !inside(real)) {
            throw ParseError("include " + quoted_text(name) +
                                 ": a link that leads outside the include path is not followed",
                             {}, 0, 0);
        }
        return read_file(real.string(), budget);
    }
    throw ParseError(folders_.empty()
                         ? "include " + quoted_text(name) + ": no include path was given"
                         : "include " + quoted_text(name) + ": not found in the include path",
                     {}, 0, 0);
}

bool IncludePath::inside(const std::filesystem::path& real) {
    if (real_folders_.empty()) {
        for (const std::string& folder : folders_) {
            std::error_code error;
            real_folders_.push_back(std::filesystem::canonical(folder, error));
        }
    }
    for (const std::filesystem::path& folder : real_folders_) {
        // An unresolved folder is an empty path, which would be a prefix of any file and so must
        // be skipped. Comparing by component keeps `/a/include/x` out of the folder `/a/inc`.
        if (!folder.empty() &&
            std::mismatch(folder.begin(), folder.end(), real.begin(), real.end()).first ==
                folder.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace circuitcore::qasm2
