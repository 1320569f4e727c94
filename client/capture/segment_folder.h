#pragma once
// The folder one segment encoder writes its segments into. It goes, with whatever is left in it,
// once the encoder and every segment taken from it have let go: a clip being saved keeps the
// files it joins even after the pipeline that wrote them stopped, and the folder leaves with the
// save's last segment. Logs under "SegmentEncoder".
#include <filesystem>

namespace quillane {

class SegmentFolder {
public:
    explicit SegmentFolder(std::filesystem::path path);
    // Removes the folder and every file still in it; errors are only logged.
    ~SegmentFolder();
    SegmentFolder(const SegmentFolder&) = delete;
    SegmentFolder& operator=(const SegmentFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillane
