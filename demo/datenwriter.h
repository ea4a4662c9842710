#pragma once
// Writer of DATEN containers for the sample content CD, the tests and the
// benchmarks: an LZSS encoder for the viewer's 4096-byte-ring format and a
// builder of "DATEN.IDX" and "DATEN.dat".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// Packs data into the ring format (greedy matches found by hash chains;
// matches may reach into the blank-filled start of the ring).
std::vector<uint8_t> LzssEncode(std::string_view data);

struct TContainerFile {
    std::string name;      // file name within its folder (may hold backslashes)
    std::string content;
};
struct TContainerFolder {
    std::string name;
    std::vector<TContainerFile> files;
};

struct TContainer {
    std::string index;     // DATEN.IDX
    std::string data;      // DATEN.dat
};

// Lists first, then the packed data of every file; each folder's list
// closed by a "#" line with the end offset of its last file.
TContainer BuildContainer(const std::vector<TContainerFolder>& folders);

// Writes DATEN.IDX and DATEN.dat into a folder (native path). False on failure.
bool WriteContainer(const TContainer& container, const std::string& nativeFolder);

}  // namespace demo
