// Another program changing a photo while Lumitag replaces its head, at a
// chosen stage of the replacement (the replacing module's stage hook): each
// change as sync clients and metadata editors make them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photohead/head_replace.h"
#include "support/TestSupport.h"

namespace testsupport {

struct OtherChange {
    const char* what;
    std::function<void(const std::string& path)> apply;
    // Keeps size, modification time and head: only the change time and
    // the image data's bytes tell.
    bool imageDataOnly = false;
};

namespace other_program {

inline void Rewrite(const std::string& path, std::size_t at, bool keepTime)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x55;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    if (keepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
    }
    ::close(fd);
}

}  // namespace other_program

// Byte 13 lies in the JFIF segment that every test photo starts with.
inline std::vector<OtherChange> OtherChanges()
{
    using namespace other_program;
    return {
        {"replaced through a temporary name",
         [](const std::string& path) {
             std::vector<std::uint8_t> bytes = ReadBytes(path);
             bytes[13] ^= 0x55;
             bytes.insert(bytes.end(), 64, 'o');
             WriteBytes(path + ".sync-tmp", bytes);
             ASSERT_EQ(::rename((path + ".sync-tmp").c_str(), path.c_str()), 0);
         }},
        {"appended to",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "appended", 8), 8);
             ::close(fd);
         }},
        {"truncated",
         [](const std::string& path) {
             struct stat status {};
             ASSERT_EQ(::stat(path.c_str(), &status), 0);
             ASSERT_EQ(::truncate(path.c_str(), status.st_size - 100), 0);
         }},
        {"its head rewritten in place, same size and time", [](const std::string& path) { Rewrite(path, 13, true); }},
        {"its image data rewritten in place", [](const std::string& path) { Rewrite(path, ReadBytes(path).size() - 3, false); }},
        {"its image data rewritten in place, same size and time",
         [](const std::string& path) { Rewrite(path, ReadBytes(path).size() - 3, true); }, true},
    };
}

// Makes the change once, at the stage given; `after` holds the photo's
// bytes as the change left them.
class OtherProgram : public photohead::write_observer {
public:
    OtherProgram(photohead::write_stage stage, OtherChange change) : stage_(stage), change_(std::move(change)) {}

    void created(const std::string&) override {}
    void removed(const std::string&) override {}
    void reached(photohead::write_stage stage, const std::string& destination) override
    {
        if (done || stage != stage_)
            return;
        done = true;
        change_.apply(destination);
        after = ReadBytes(destination);
    }

    bool done = false;
    std::vector<std::uint8_t> after;

private:
    photohead::write_stage stage_;
    OtherChange change_;
};

// The stages of a replacement, by name.
inline std::vector<std::pair<const char*, photohead::write_stage>> WriteStages()
{
    using photohead::write_stage;
    return {{"between the read and the write", write_stage::starting},
            {"once checked under the lock", write_stage::checked},
            {"while the image data is copied", write_stage::copying},
            {"between the last check and the swap", write_stage::committing}};
}

}  // namespace testsupport
