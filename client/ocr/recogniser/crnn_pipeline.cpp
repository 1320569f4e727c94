/*
 * Prepares text images for a 32 x 128 network input and turns the resulting class scores back into
 * text. preprocess_colour resizes an image and writes one padded tensor. The gray path starts with
 * prepare_wide_batches, which scales the image, finds words, merges near ones and splits wide
 * ones; its image and regions then go together to gray_batch_tensor, because the regions are
 * columns of that scaled image. ctc_decode looks class indices up in vocabulary, so the table's
 * order is part of the contract with the network. The functions after that clean up decoded text
 * and read a number from it.
 */
#include "ocr/recogniser/crnn_pipeline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "core/rounding.h"

namespace quillane::crnn {
namespace {

// In red, green, blue order on the 0..1 scale, so a pixel is divided by 255 before the mean is
// subtracted. A red value of 255 becomes (1 - 0.694) / 0.299, about 1.023.
constexpr double CHANNEL_MEAN[3] = {0.694, 0.695, 0.693};
constexpr double CHANNEL_STD[3] = {0.299, 0.296, 0.301};

// The lead byte alone decides the length: 0xC3 starts two bytes, 0xE2 three, and a byte below 0xC0
// counts as one. Continuation bytes are not checked, so the text has to be well-formed UTF-8;
// substr merely shortens a character cut off at the end.
std::vector<std::string> split_utf8(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        out.emplace_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Per output position, the first source index and the normalised weights of the triangle
// filter, widened by the shrink factor when shrinking.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// Halving 64 samples to 32 gives scale 2 and, for position 0, center 1.0, lo 0 and hi 3; the
// weights 0.75, 0.75 and 0.25 are then divided by their sum 1.75. When enlarging, filter_scale
// stays at 1, so neighbouring samples are still blended.
Taps bilinear_taps(int in_size, int out_size) {
    Taps taps;
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = filter_scale;  // the triangle's support is 1 at unit scale
    taps.first.resize(static_cast<std::size_t>(out_size));
    taps.weights.resize(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        // Clamping cuts off taps outside the source. Dividing by the remaining total afterwards
        // brings the weights back to a sum of 1, so the borders do not darken.
        const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
        const int hi = std::min(static_cast<int>(center + support + 0.5), in_size);
        auto& w = taps.weights[static_cast<std::size_t>(i)];
        double total = 0.0;
        for (int j = lo; j < hi; ++j) {
            const double x = std::abs((j - center + 0.5) / filter_scale);
            const double weight = x < 1.0 ? 1.0 - x : 0.0;
            w.push_back(weight);
            total += weight;
        }
        if (total > 0.0)
            for (double& value : w) value /= total;
        taps.first[static_cast<std::size_t>(i)] = lo;
    }
    return taps;
}

std::vector<double> column_means(const cv::Mat& gray) {
    std::vector<double> means(static_cast<std::size_t>(gray.cols), 0.0);
    for (int y = 0; y < gray.rows; ++y) {
        const auto* row = gray.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x) means[static_cast<std::size_t>(x)] += row[x];
    }
    for (double& mean : means) mean /= std::max(gray.rows, 1);
    return means;
}

// Takes a copy because the caller still needs its values in column order after the sort. The
// values must not be empty, since n / 2 - 1 would wrap around; find_word_segments returns before
// that case.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

// Ten digits, 52 letters and 32 punctuation marks make 94 entries, and the 32 characters after
// them bring the table to 126. The position is the class number: "a" is 10, "A" is 36, "!" is 62
// and "°" is 94, so inserting or reordering a character shifts the decoded text.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> characters = [] {
        std::string ascii;
        for (char c = '0'; c <= '9'; ++c) ascii += c;
        for (char c = 'a'; c <= 'z'; ++c) ascii += c;
        for (char c = 'A'; c <= 'Z'; ++c) ascii += c;
        for (int c = 0x21; c <= 0x7E; ++c)
            if (!std::isalnum(c)) ascii += static_cast<char>(c);
        auto out = split_utf8(ascii);
        for (auto& extra : split_utf8("°£€¥¢฿àâéèêëîïôùûüçÀÂÉÈÊËÎÏÔÙÛÜÇ")) out.push_back(std::move(extra));
        return out;
    }();
    return characters;
}

Recognition ctc_decode(const float* scores, int steps, int classes) {
    Recognition result;
    const auto& characters = vocabulary();
    const int blank = classes - 1;
    int previous = -1;
    double lowest = 1.0;
    bool emitted = false;
    for (int t = 0; t < steps; ++t) {
        const float* step = scores + static_cast<std::ptrdiff_t>(t) * classes;
        const float top = *std::max_element(step, step + classes);
        double sum = 0.0;
        int best = 0;
        for (int c = 0; c < classes; ++c) {
            // Subtracting the top score keeps each exponent at or below 0, so large scores cannot
            // overflow. Scores 2, 0, 0 sum to 1 + 0.135 + 0.135 = 1.27, which makes the top
            // probability about 0.79.
            sum += std::exp(static_cast<double>(step[c]) - top);
            if (step[c] > step[best]) best = c;
        }
        // previous also remembers a blank, and that is how doubled letters survive: a, a, blank, a
        // decodes to "aa", but a, a, a to a single "a". Repeats leave here before their
        // probability is used, so a run counts with its first step.
        if (best == previous) continue;
        previous = best;
        if (best == blank) continue;
        const double probability = 1.0 / sum;  // the top class's exponent is exp(0)
        // With more classes than the table has characters, an index past its end adds no text, but
        // its probability still lowers the confidence.
        if (static_cast<std::size_t>(best) < characters.size())
            result.text += characters[static_cast<std::size_t>(best)];
        lowest = std::min(lowest, probability);
        emitted = true;
    }
    result.confidence = emitted ? lowest : 0.0;
    return result;
}

// A 100 x 20 image gives 160, and 5 x 64 gives 2.5, which rounds to 2. The lower bound of 1 keeps
// a very narrow image from ending up with no columns.
int scaled_width(int width, int height) {
    if (height <= 0) return 1;
    return std::max(1, static_cast<int>(round_half_even(static_cast<double>(width) * INPUT_HEIGHT / height)));
}

// Works in two passes, first along the rows at the source height, then down the columns, which
// takes fewer products than one two-dimensional kernel. Values stay floats throughout, so nothing
// is rounded to whole gray levels.
cv::Mat antialias_resize(const cv::Mat& src, int width, int height) {
    const int channels = src.channels();
    cv::Mat source;
    src.convertTo(source, CV_MAKETYPE(CV_32F, channels));
    const Taps horizontal = bilinear_taps(src.cols, width);
    const Taps vertical = bilinear_taps(src.rows, height);
    cv::Mat across(src.rows, width, CV_MAKETYPE(CV_32F, channels), cv::Scalar::all(0));
    for (int y = 0; y < src.rows; ++y) {
        const float* in = source.ptr<float>(y);
        float* out = across.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            const auto& w = horizontal.weights[static_cast<std::size_t>(x)];
            const int first = horizontal.first[static_cast<std::size_t>(x)];
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (std::size_t k = 0; k < w.size(); ++k)
                    sum += w[k] * in[(first + static_cast<int>(k)) * channels + c];
                out[x * channels + c] = static_cast<float>(sum);
            }
        }
    }
    cv::Mat result(height, width, CV_MAKETYPE(CV_32F, channels), cv::Scalar::all(0));
    for (int y = 0; y < height; ++y) {
        const auto& w = vertical.weights[static_cast<std::size_t>(y)];
        const int first = vertical.first[static_cast<std::size_t>(y)];
        float* out = result.ptr<float>(y);
        for (std::size_t k = 0; k < w.size(); ++k) {
            const float* in = across.ptr<float>(first + static_cast<int>(k));
            // Accumulates onto the zeros that result was created with. The vertical weights are
            // the same for each column and channel, so a whole row is added at once.
            for (int i = 0; i < width * channels; ++i) out[i] += static_cast<float>(w[k] * in[i]);
        }
    }
    return result;
}

// Interleaved pixels are spread over three planes of 32 * 128 = 4096 floats: green at row 1,
// column 2 lands at 4096 + 130 = 4226. Rows are read in steps of 3, so the image must have three
// channels.
std::vector<float> preprocess_colour(const cv::Mat& rgb) {
    const cv::Mat resized = antialias_resize(rgb, scaled_width(rgb.cols, rgb.rows), INPUT_HEIGHT);
    const int columns = std::min(resized.cols, INPUT_WIDTH);
    constexpr std::size_t plane = static_cast<std::size_t>(INPUT_HEIGHT) * INPUT_WIDTH;
    std::vector<float> tensor(3 * plane);
    // Padding has to be normalised like a pixel, because a plain 0 in the tensor would mean
    // average brightness instead of black. For red it is about -2.321.
    for (int c = 0; c < 3; ++c)
        std::fill_n(tensor.begin() + static_cast<std::ptrdiff_t>(c * plane), plane,
                    static_cast<float>((0.0 - CHANNEL_MEAN[c]) / CHANNEL_STD[c]));
    for (int y = 0; y < INPUT_HEIGHT; ++y) {
        const float* row = resized.ptr<float>(y);
        for (int x = 0; x < columns; ++x)
            for (int c = 0; c < 3; ++c)
                tensor[static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(y * INPUT_WIDTH + x)] =
                    static_cast<float>((row[x * 3 + c] / 255.0 - CHANNEL_MEAN[c]) / CHANNEL_STD[c]);
    }
    return tensor;
}

std::vector<ColumnRange> find_word_segments(const cv::Mat& gray) {
    const auto means = column_means(gray);
    if (means.empty()) return {};
    const double m = median(means);
    double text_sum = 0.0, ground_sum = 0.0;
    int text_count = 0, ground_count = 0;
    for (double mean : means) {
        if (mean > m) {
            text_sum += mean;
            ++text_count;
        } else {
            ground_sum += mean;
            ++ground_count;
        }
    }
    std::vector<bool> gap(means.size(), false);
    // In a uniform image no column lies above the median. gap then stays false throughout and the
    // full width comes back as one segment.
    if (text_count > 0) {
        const double text_level = text_sum / text_count;
        const double ground_level = ground_sum / std::max(ground_count, 1);
        // With a ground level of 20 and a text level of 120 the threshold is 35, so columns with
        // only a little ink still count as text.
        const double threshold = ground_level + 0.15 * (text_level - ground_level);
        for (std::size_t x = 0; x < means.size(); ++x) gap[x] = means[x] < threshold;
    }
    std::vector<ColumnRange> segments;
    const int width = static_cast<int>(means.size());
    int start = -1;
    for (int x = 0; x < width;) {
        if (start < 0) {
            if (!gap[static_cast<std::size_t>(x)]) start = x;
            ++x;
            continue;
        }
        if (!gap[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        int run_end = x;
        while (run_end < width && gap[static_cast<std::size_t>(run_end)]) ++run_end;
        // A shorter run counts as letter spacing and stays inside the word. With gaps at columns
        // 10 to 12 and 20 to 27, a word starting at 0 ends at 20.
        if (run_end - x >= _WORD_GAP_MIN_PX) {
            segments.push_back({start, x});
            start = -1;
        }
        x = run_end;
    }
    // The last word reaches to the right edge, including a trailing gap too short to close it.
    if (start >= 0) segments.push_back({start, width});
    return segments;
}

namespace {

void split_ranges(const std::vector<double>& means, int x0, int x1, std::vector<ColumnRange>& out) {
    if (x1 - x0 <= INPUT_WIDTH) {
        out.push_back({x0, x1});
        return;
    }
    // Above 128 columns the margin is at least 25, so both pieces are shorter than the range and
    // the recursion ends. For 0 to 300 the candidates are columns 60 to 239.
    const int margin = static_cast<int>((x1 - x0) * 0.2);
    int split = x0 + margin;
    // The strict comparison keeps the leftmost of equally dark columns. The chosen column belongs
    // to the right piece, so none is lost or doubled.
    for (int x = x0 + margin; x < x1 - margin; ++x)
        if (means[static_cast<std::size_t>(x)] < means[static_cast<std::size_t>(split)]) split = x;
    split_ranges(means, x0, split, out);
    split_ranges(means, split, x1, out);
}

}  // namespace

std::vector<ColumnRange> split_wide(const cv::Mat& gray, int x0, int x1) {
    std::vector<ColumnRange> out;
    split_ranges(column_means(gray), x0, x1, out);
    return out;
}

std::optional<WideBatches> prepare_wide_batches(const cv::Mat& bgr) {
    if (bgr.empty()) return std::nullopt;
    WideBatches batches;
    cv::Mat gray;
    if (bgr.channels() == 1) gray = bgr;
    else cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    cv::resize(gray, batches.gray, cv::Size(scaled_width(gray.cols, gray.rows), INPUT_HEIGHT), 0, 0, cv::INTER_CUBIC);
    const int width = batches.gray.cols;
    // A line that fits one input skips segmentation and keeps its blank margins.
    if (width <= INPUT_WIDTH) {
        batches.regions.push_back({0, width});
        return batches;
    }
    const auto segments = find_word_segments(batches.gray);
    if (segments.empty()) return std::nullopt;
    std::vector<ColumnRange> merged;
    ColumnRange current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        // Merging packs several words into one input, with the gaps between them. Segments 0-50,
        // 60-120 and 130-200 become 0-120 and 130-200, because 200 - 0 exceeds 128.
        if (segments[i].x1 - current.x0 <= INPUT_WIDTH) {
            current.x1 = segments[i].x1;
        } else {
            merged.push_back(current);
            current = segments[i];
        }
    }
    merged.push_back(current);
    const auto means = column_means(batches.gray);
    for (const auto& region : merged) split_ranges(means, region.x0, region.x1, batches.regions);
    if (batches.regions.empty()) return std::nullopt;
    return batches;
}

// Regions must lie inside this same gray image: the width is capped here, but x0 is used as it
// stands.
std::vector<float> gray_batch_tensor(const cv::Mat& gray, const std::vector<ColumnRange>& regions) {
    constexpr std::size_t plane = static_cast<std::size_t>(INPUT_HEIGHT) * INPUT_WIDTH;
    const auto black = static_cast<float>((0.0 - GRAY_MEAN) / GRAY_STD);
    std::vector<float> tensor(regions.size() * 3 * plane, black);
    float lut[256];
    // An 8-bit pixel has 256 possible values, so the normalisation is worked out once per value
    // instead of once per pixel.
    for (int v = 0; v < 256; ++v) lut[v] = static_cast<float>((v / 255.0 - GRAY_MEAN) / GRAY_STD);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const int x0 = regions[i].x0;
        const int columns = std::min(regions[i].x1 - x0, INPUT_WIDTH);
        float* item = tensor.data() + i * 3 * plane;
        for (int y = 0; y < INPUT_HEIGHT && y < gray.rows; ++y) {
            const auto* row = gray.ptr<std::uint8_t>(y) + x0;
            float* out = item + static_cast<std::size_t>(y) * INPUT_WIDTH;
            for (int x = 0; x < columns; ++x) out[x] = lut[row[x]];
        }
        // The network takes three channels, so the finished gray plane is repeated for the other
        // two.
        std::copy_n(item, plane, item + plane);
        std::copy_n(item, plane, item + 2 * plane);
    }
    return tensor;
}

// The result is a view into the caller's text and must not outlive it. For row "lon", "L0N: 123"
// gives "123", while "100" comes back unchanged because its third character is not an N.
std::string_view strip_coordinate_label(std::string_view text, std::string_view row) {
    // Each label letter with the forms the recogniser reads it as: an "l" often comes out as "1"
    // or "|", an "o" as "0", and the game writes the labels in capitals or not.
    using Label = std::array<std::string_view, 3>;
    static constexpr Label LON{"Ll1|", "Oo0", "Nn"};
    static constexpr Label LAT{"Ll1|", "Aa", "Tt"};
    const Label* label = row == "lon" ? &LON : row == "lat" ? &LAT : nullptr;
    if (!label || text.size() < label->size()) return text;
    for (std::size_t at = 0; at < label->size(); ++at)
        if ((*label)[at].find(text[at]) == std::string_view::npos) return text;
    std::size_t at = label->size();
    while (at < text.size() && (text[at] == ':' || std::isspace(static_cast<unsigned char>(text[at])))) ++at;
    text.remove_prefix(at);
    return text;
}

// Other characters are skipped, so "12 345" gives 12345. The cap of six digits also keeps stoll
// from throwing on a long run.
std::optional<long long> coordinate_value(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && digits.size() < 6) digits += c;
    if (digits.empty()) return std::nullopt;
    return std::stoll(digits);
}

std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace quillane::crnn
