// A fresh folder per test under the build's robust-work/, and small file helpers.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.h"

namespace robust {

// Call it only while a test is running, since current_test_info() is null at other times. The path
// depends on the suite and test name alone, so a second call in one test wipes what the first
// call's folder held.
inline std::filesystem::path scratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(workRootFor(ROBUST_WORK_ROOT)) /
                                (std::string(info->test_suite_name()) + "." + info->name());
    std::error_code ec;
    // Each suffix is appended to the path's text, giving siblings such as Suite.Name-shots rather
    // than subfolders; the empty one is the folder itself.
    for (const char* suffix : {"", "-shots", "-first-shots", "-probe", "-probe-first-shots"}) {
        std::filesystem::path p = dir.string() + suffix;
        // A folder left without owner write permission would keep remove_all from emptying it.
        // Failures go into ec, as these paths often don't exist.
        std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(p, ec);
    }
    // This overload throws, so a folder that can't be made stops the test here.
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    writeBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
}

// Names in a folder, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order. The sort goes by character code, so "PIC.XPT" comes
    // before "PIC.png".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace robust
