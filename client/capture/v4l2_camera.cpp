/*
 * Captures pictures on Linux through the V4L2 streaming interface and hands them out as BGR
 * matrices. An opener turns a device number into a node path; opening then settles a pixel format,
 * maps the driver's buffers into memory and starts the stream, and a failed step gives null. A
 * read waits for a filled buffer, takes the newest, converts it with v4l2_frame_to_bgr and queues
 * it back to the driver. The format, size and stride settled at opening steer that conversion.
 * Release undoes the setup and may run more than once.
 */
#include "capture/v4l2_camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_io/jpeg_codec.h"

namespace quillane {
namespace {

// A frame that has not arrived after this long counts as a failed read (the capture thread then
// pauses and tries again); it also bounds how long a stop waits for a read in progress.
constexpr int READ_TIMEOUT_MS = 2'000;
constexpr unsigned BUFFER_COUNT = 4;

// The formats tried, in order, when the device's own cannot be converted.
constexpr std::uint32_t PREFERRED_FORMATS[] = {V4L2_PIX_FMT_YUYV,  V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,
                                               V4L2_PIX_FMT_UYVY,  V4L2_PIX_FMT_NV12,  V4L2_PIX_FMT_YUV420,
                                               V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_GREY};

// Repeats a request that a signal interrupted, so callers do not see EINTR as a failure; other
// errors come back as -1 with errno set.
int xioctl(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

struct MappedBuffer {
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

class V4l2Camera : public Camera {
public:
    ~V4l2Camera() override { release(); }

    // The opened, streaming camera, or null.
    static std::unique_ptr<V4l2Camera> open(const std::filesystem::path& node) {
        // Non-blocking mode matters to read: VIDIOC_DQBUF on an empty queue then fails at once,
        // which ends the draining loop instead of hanging in it.
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        std::unique_ptr<V4l2Camera> camera(new V4l2Camera(fd));
        // The camera already owns the descriptor, so returning null here destroys it, and release
        // closes the node and unmaps whatever was mapped so far.
        if (!camera->negotiate() || !camera->start_streaming()) return nullptr;
        return camera;
    }

    bool read(cv::Mat& frame) override {
        if (fd_ < 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        int polled = 0;
        do {
            polled = poll(&ready, 1, READ_TIMEOUT_MS);
        } while (polled == -1 && errno == EINTR);
        if (polled <= 0) return false;
        // The newest filled buffer: older ones waiting in the queue go back unread, so a camera
        // faster than the reads never hands over a picture from the past.
        v4l2_buffer buffer{};
        bool have = false;
        for (;;) {
            v4l2_buffer next{};
            next.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            next.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &next) < 0 || next.index >= buffers_.size()) break;
            // The previous pick goes back only once a newer one is in hand. With buffers 1, 2 and
            // 3 filled in that order, 1 and 2 are requeued and 3 is converted.
            if (have) xioctl(fd_, VIDIOC_QBUF, &buffer);
            buffer = next;
            have = true;
        }
        if (!have) return false;
        const MappedBuffer& mapped = buffers_[buffer.index];
        bool ok = false;
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            try {
                ok = v4l2_frame_to_bgr(pixel_format_, static_cast<const std::uint8_t*>(mapped.start),
                                       std::min<std::size_t>(buffer.bytesused, mapped.length), width_, height_,
                                       bytes_per_line_, frame);
            } catch (const cv::Exception&) {
                ok = false;
            }
        }
        // Requeued after a failed conversion as well, since a buffer kept back would leave the
        // driver one fewer to fill. It must follow the conversion: after this call the driver may
        // overwrite the memory, while frame holds its own pixels.
        xioctl(fd_, VIDIOC_QBUF, &buffer);
        return ok && !frame.empty();
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool open_settings_dialog() override { return false; }
    void release() override {
        // The descriptor doubles as the open flag: a second release, such as the destructor's
        // after an explicit one, returns here.
        if (fd_ < 0) return;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& mapped : buffers_)
            if (mapped.start != MAP_FAILED) munmap(mapped.start, mapped.length);
        buffers_.clear();
        ::close(fd_);
        fd_ = -1;
    }

private:
    explicit V4l2Camera(int fd) : fd_(fd) {}

    bool negotiate() {
        v4l2_capability capability{};
        if (xioctl(fd_, VIDIOC_QUERYCAP, &capability) < 0) return false;
        // One physical device can expose several nodes: capabilities covers them all, device_caps
        // just the opened one. The narrower set is used where the driver provides it, so a node
        // without video capture is turned down.
        const std::uint32_t caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;

        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_G_FMT, &format) < 0) return false;
        if (!v4l2_format_supported(format.fmt.pix.pixelformat)) {
            std::vector<std::uint32_t> offered;
            v4l2_fmtdesc description{};
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            while (xioctl(fd_, VIDIOC_ENUM_FMT, &description) == 0) {
                offered.push_back(description.pixelformat);
                ++description.index;
            }
            // The search runs over the preference list, not the device's, so its order decides: a
            // device offering NV12 and MJPEG gets MJPEG.
            const auto* chosen = std::find_if(
                std::begin(PREFERRED_FORMATS), std::end(PREFERRED_FORMATS),
                [&](std::uint32_t f) { return std::find(offered.begin(), offered.end(), f) != offered.end(); });
            if (chosen == std::end(PREFERRED_FORMATS)) return false;
            format.fmt.pix.pixelformat = *chosen;
            format.fmt.pix.field = V4L2_FIELD_ANY;
            // A driver may adjust the request and still report success, so the returned format is
            // checked again, and the size and stride below come from that answer.
            if (xioctl(fd_, VIDIOC_S_FMT, &format) < 0 || !v4l2_format_supported(format.fmt.pix.pixelformat))
                return false;
        }
        pixel_format_ = format.fmt.pix.pixelformat;
        width_ = static_cast<int>(format.fmt.pix.width);
        height_ = static_cast<int>(format.fmt.pix.height);
        bytes_per_line_ = static_cast<int>(format.fmt.pix.bytesperline);
        return width_ > 0 && height_ > 0;
    }

    bool start_streaming() {
        v4l2_requestbuffers request{};
        request.count = BUFFER_COUNT;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant a different number than BUFFER_COUNT and writes it back into
        // request.count, which the loop follows.
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return false;
            MappedBuffer mapped;
            mapped.length = buffer.length;
            mapped.start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (mapped.start == MAP_FAILED) return false;
            // Recorded before it is queued, so that release also unmaps it if the queueing fails.
            // Buffer i lands at position i, which read relies on when it looks up buffer.index.
            buffers_.push_back(mapped);
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return false;
        streaming_ = true;
        return true;
    }

    int fd_ = -1;
    std::vector<MappedBuffer> buffers_;
    bool streaming_ = false;
    std::uint32_t pixel_format_ = 0;
    int width_ = 0;
    int height_ = 0;
    int bytes_per_line_ = 0;
};

class V4l2Opener : public CameraOpener {
public:
    explicit V4l2Opener(std::function<std::filesystem::path(int)> device_path) : device_path_(std::move(device_path)) {}

    std::vector<CameraApi> backends() const override { return {CameraApi::v4l2}; }
    CameraApi probe_backend() const override { return CameraApi::v4l2; }
    std::unique_ptr<Camera> open(int device, CameraApi) override {
        if (device < 0) return nullptr;
        const std::filesystem::path node =
            device_path_ ? device_path_(device) : std::filesystem::path("/dev/video" + std::to_string(device));
        return V4l2Camera::open(node);
    }

private:
    std::function<std::filesystem::path(int)> device_path_;
};

}  // namespace

// Names the formats v4l2_frame_to_bgr can convert, and the two must change together: one added
// only there is refused in negotiation, one added only here fails at each read.
bool v4l2_format_supported(std::uint32_t pixel_format) {
    switch (pixel_format) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420:
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24:
        case V4L2_PIX_FMT_GREY:
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG: return true;
        default: return false;
    }
}

bool v4l2_frame_to_bgr(std::uint32_t pixel_format, const std::uint8_t* data, std::size_t size, int width, int height,
                       int bytes_per_line, cv::Mat& frame) {
    if (!data || width <= 0 || height <= 0) return false;
    if (pixel_format == V4L2_PIX_FMT_MJPEG || pixel_format == V4L2_PIX_FMT_JPEG) {
        // Motion-JPEG frames often leave out their Huffman tables; libjpeg-turbo supplies the
        // standard ones.
        cv::Mat decoded = decode_jpeg(data, size, ImageReadMode::color);
        if (decoded.empty()) return false;
        frame = std::move(decoded);
        return true;
    }
    auto* bytes = const_cast<std::uint8_t*>(data);  // read only: the matrices below are sources
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto packed = [&](int channels, int code) {
        const std::size_t stride = bytes_per_line > 0 ? static_cast<std::size_t>(bytes_per_line) : w * channels;
        // The last row may come without its padding. For 640 × 480 YUYV with a stride of 1344, a
        // row holds 1280 bytes, so 1344 × 479 + 1280 = 645056 bytes are enough.
        if (stride < w * channels || size < stride * (h - 1) + w * channels) return false;
        const cv::Mat source(height, width, CV_8UC(channels), bytes, stride);
        // A negative code marks data that is BGR already. It is cloned because source only points
        // into the caller's bytes, which a camera soon refills.
        if (code < 0) frame = source.clone();
        else cv::cvtColor(source, frame, code);
        return true;
    };
    const auto planar = [&](int code) {
        // 4:2:0 with whole rows: a luma plane and half as many bytes again of chroma.
        if (width % 2 || height % 2 || (bytes_per_line > 0 && static_cast<std::size_t>(bytes_per_line) != w) ||
            size < w * h * 3 / 2)
            return false;
        // The chroma follows the luma as extra rows: 640 × 480 takes 460800 bytes and becomes a
        // one-channel matrix of 720 rows, the layout cvtColor expects. No stride is passed, hence
        // the refusal of padded rows above.
        const cv::Mat source(height * 3 / 2, width, CV_8UC1, bytes);
        cv::cvtColor(source, frame, code);
        return true;
    };
    switch (pixel_format) {
        case V4L2_PIX_FMT_YUYV: return packed(2, cv::COLOR_YUV2BGR_YUYV);
        case V4L2_PIX_FMT_UYVY: return packed(2, cv::COLOR_YUV2BGR_UYVY);
        case V4L2_PIX_FMT_RGB24: return packed(3, cv::COLOR_RGB2BGR);
        case V4L2_PIX_FMT_BGR24: return packed(3, -1);
        case V4L2_PIX_FMT_GREY: return packed(1, cv::COLOR_GRAY2BGR);
        case V4L2_PIX_FMT_NV12: return planar(cv::COLOR_YUV2BGR_NV12);
        case V4L2_PIX_FMT_YUV420: return planar(cv::COLOR_YUV2BGR_I420);
        default: return false;
    }
}

std::shared_ptr<CameraOpener> v4l2_camera_opener(std::function<std::filesystem::path(int)> device_path) {
    return std::make_shared<V4l2Opener>(std::move(device_path));
}

}  // namespace quillane
