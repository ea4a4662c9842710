/*
 * Makes a uniquely named folder under the system's temporary path, builds paths inside it, and
 * deletes the tree when the object goes.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the final name over the X's, so it needs a buffer it can change.
        std::string pattern = (std::filesystem::temp_directory_path() / "suite-os-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // A test may have taken away the owner's rights, without which the folder can't be
        // emptied.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testing_support
