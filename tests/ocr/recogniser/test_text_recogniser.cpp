// The text recogniser: decoding, the colour and gray preparations, the wide steps, coordinate
// rows, loading (marker, cache, download, digest, class count, concurrency) and the OpenCV dnn
// engine over generated models.
#include "ocr/recogniser/text_recogniser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "capture/media_download.h"
#include "core/file_hash.h"
#include "ocr/recogniser/opencv_dnn_backend.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/scripted_recogniser.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using crnn::ColumnRange;
using crnn::Recognition;
using testing::TempDir;

using testing::cached_settings;
using testing::class_of;
using testing::item_scores;
using testing::returning;
using testing::ScriptedBackend;
using testing::spelled;

// Lets a test declare any bytes to be the expected model by storing their digest in the settings.
std::string digest_of(const std::string& bytes) { return compute_bytes_hash(bytes); }

// Binary mode keeps the bytes as they are, without newline translation. A file that cannot be
// opened gives an empty string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loaded recogniser over a scripted engine.
struct Loaded : testing::LoadedRecogniser {
    // Each outer entry scripts one engine run and each inner string one item of that run. The wait
    // matters because loading goes on in the background and calls made before it ends give no
    // text.
    explicit Loaded(std::vector<std::vector<std::string>> runs) : LoadedRecogniser(std::move(runs)) {
        EXPECT_TRUE(recogniser.wait_until_loaded());
    }
};

cv::Mat bgr(int width, int height, int value = 30) { return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(value)); }

// A gray line of height 32 with light words over [x0, x1) ranges.
cv::Mat words_line(int width, const std::vector<ColumnRange>& words) {
    // At 32 rows the line already has the network's height, so no scaling takes place and the
    // regions found can be compared directly with the columns passed in.
    cv::Mat line = bgr(width, 32, 20);
    for (const auto& w : words)
        cv::rectangle(line, cv::Rect(w.x0, 8, w.x1 - w.x0, 16), cv::Scalar::all(220), cv::FILLED);
    return line;
}

TEST(CtcDecode, CollapsesRepeatsKeepsBlankSeparatedOnesAndReportsTheLowestProbability) {
    // In the first case the two leading a's collapse into one and the blank lets the next a count
    // again, giving "aa". In the third, b, b, blank, b gives "bb" in the same way.
    const int a = class_of("a"), b = class_of("b"), blank = crnn::BLANK_CLASS;
    struct Case {
        std::vector<int> classes;
        std::string text;
    } cases[] = {
        {{a, a, blank, a}, "aa"},
        {{blank, blank, blank}, ""},
        {{a, b, b, blank, b, a}, "abba"},
        {{class_of("L"), class_of("o"), class_of("n"), class_of(":"), class_of("€")}, "Lon:€"},
    };
    for (const auto& c : cases) {
        const auto scores = item_scores(c.classes);
        const auto decoded = crnn::ctc_decode(scores.data(), static_cast<int>(c.classes.size()));
        EXPECT_EQ(decoded.text, c.text);
        // With no step emitted there is no lowest probability, and the confidence is defined as 0.
        if (c.text.empty()) {
            EXPECT_EQ(decoded.confidence, 0.0);
        }
    }
    // The confidence is the least sure emitted step's probability: exp(m) / (exp(m) + 126).
    auto scores = item_scores({a, blank, b});
    // Scores lie step by step, CLASS_COUNT values each, so this is class b in step 2. Lowered to 2
    // against 126 classes at 0, its probability is about 7.39 / 133.39 = 0.055, which becomes the
    // confidence of the whole text.
    scores[2 * crnn::CLASS_COUNT + static_cast<std::size_t>(b)] = 2.0F;
    const auto decoded = crnn::ctc_decode(scores.data(), 3);
    EXPECT_EQ(decoded.text, "ab");
    EXPECT_NEAR(decoded.confidence, std::exp(2.0) / (std::exp(2.0) + 126.0), 1e-9);
}

TEST(CtcDecode, VocabularyHasTheNetworksClassOrder) {
    const auto& v = crnn::vocabulary();
    // The blank is not part of the list: 126 characters and the blank make the 127 classes of the
    // model. A shifted entry would turn every later character into its neighbour, so the first
    // entry of several groups is pinned.
    ASSERT_EQ(v.size(), 126U);
    EXPECT_EQ(v[0], "0");
    EXPECT_EQ(v[10], "a");
    EXPECT_EQ(v[36], "A");
    EXPECT_EQ(v[62], "!");
    EXPECT_EQ(v[93], "~");
    EXPECT_EQ(v[94], "°");
    EXPECT_EQ(v[99], "฿");
    EXPECT_EQ(v[125], "Ç");
}

TEST(Preparation, ScalesToHeight32WithHalvesToEvenAndSegmentsWideLines) {
    EXPECT_EQ(crnn::scaled_width(5, 64), 2);  // 2.5
    EXPECT_EQ(crnn::scaled_width(7, 64), 4);  // 3.5
    // 1 * 32 / 200 rounds to 0, but a width never falls below one column.
    EXPECT_EQ(crnn::scaled_width(1, 200), 1);

    // Exactly 128 columns fit one input, so the line is taken whole, even though this crop shows
    // no words.
    const auto narrow = crnn::prepare_wide_batches(bgr(128, 32));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->regions, (std::vector<ColumnRange>{{0, 128}}));

    // The widths follow from the height of 32: 315 * 32 / 14 = 720 and 100 * 32 / 20 = 160, both
    // more than one input holds.
    struct Case {
        int width, height, scaled;
    } cases[] = {{315, 14, 720}, {100, 20, 160}};
    for (const auto& c : cases) {
        cv::Mat crop = bgr(c.width, c.height, 20);
        // Bright bars 8 wide with 22 dark columns between them. After scaling, the gaps are about
        // 50 and 35 columns, wide enough to separate words.
        for (int x = 5; x + 20 < c.width; x += 30)
            cv::rectangle(crop, cv::Rect(x, 2, 8, c.height - 4), cv::Scalar::all(230), cv::FILLED);
        const auto batches = crnn::prepare_wide_batches(crop);
        ASSERT_TRUE(batches) << c.width;
        EXPECT_EQ(batches->gray.rows, 32);
        EXPECT_EQ(batches->gray.cols, c.scaled);
        EXPECT_GE(crnn::find_word_segments(batches->gray).size(), 2U);
        for (const auto& r : batches->regions) EXPECT_LE(r.x1 - r.x0, crnn::INPUT_WIDTH);
    }
    // An empty image gives no batches and raises no error.
    EXPECT_FALSE(crnn::prepare_wide_batches(cv::Mat()));
}

TEST(Preparation, MergesSegmentsWhoseSpanIsAtMost128) {
    struct Case {
        int second_end;
        std::vector<ColumnRange> regions;
    } cases[] = {
        {138, {{10, 138}, {200, 250}}},            // 138 - 10 = 128: one region
        {139, {{10, 60}, {70, 139}, {200, 250}}},  // 129: two
    };
    for (const auto& c : cases) {
        // The third word stays on its own in both cases: joined to the first region it would span
        // 250 - 10 = 240 columns, and joined to the second 250 - 70 = 180.
        const auto batches = crnn::prepare_wide_batches(words_line(400, {{10, 60}, {70, c.second_end}, {200, 250}}));
        ASSERT_TRUE(batches);
        EXPECT_EQ(batches->regions, c.regions) << c.second_end;
    }
    // Gaps shorter than six columns stay inside the word.
    cv::Mat gray;
    cv::cvtColor(words_line(400, {{10, 60}, {65, 100}}), gray, cv::COLOR_BGR2GRAY);
    // The dark gap from 60 to 65 is five columns, one too few to divide the line.
    EXPECT_EQ(crnn::find_word_segments(gray), (std::vector<ColumnRange>{{10, 100}}));
}

TEST(Preparation, SplitsAWideWordAtItsDarkestColumnBetween20And80Percent) {
    cv::Mat gray(32, 300, CV_8UC1, cv::Scalar(200));
    gray.col(30).setTo(0);    // darkest, but inside the first 20 %
    gray.col(150).setTo(60);  // the darkest of [60, 240)
    // A second dip inside the allowed range, brighter than the one at 150, which the first split
    // has to pass over.
    gray.col(200).setTo(90);
    const auto pieces = crnn::split_wide(gray, 0, 300);
    // One cut is not enough: each half is 150 columns wide, still more than 128, so the splitting
    // goes on.
    ASSERT_GE(pieces.size(), 3U);
    EXPECT_EQ(pieces.front().x0, 0);
    EXPECT_EQ(pieces.back().x1, 300);
    bool split_at_150 = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].x1 - pieces[i].x0, crnn::INPUT_WIDTH);
        if (i > 0) {
            // Neighbouring pieces share their border, so no column is lost or read twice.
            EXPECT_EQ(pieces[i].x0, pieces[i - 1].x1);
        }
        split_at_150 = split_at_150 || pieces[i].x0 == 150;
    }
    EXPECT_TRUE(split_at_150);
    // The halves [0, 150) and [150, 300) split again within their own 20..80 %.
    for (const auto& p : pieces)
        if (p.x0 != 0 && p.x0 != 150) {
            EXPECT_TRUE((p.x0 >= 30 && p.x0 < 120) || (p.x0 >= 180 && p.x0 < 270)) << p.x0;
        }
}

TEST(Preparation, GrayBatchFillsBlackAndLeftAlignsEachRegionInAllChannels) {
    cv::Mat gray(32, 300, CV_8UC1, cv::Scalar(255));
    // One region is narrower than the input and one is wider, to show both the padding and the
    // cut.
    const auto tensor = crnn::gray_batch_tensor(gray, {{0, 10}, {100, 300}});
    constexpr std::size_t plane = 32 * 128;
    // Two items, each with three channels of 32 * 128 values, laid out one after the other.
    ASSERT_EQ(tensor.size(), 2 * 3 * plane);
    const float white = static_cast<float>((1.0 - crnn::GRAY_MEAN) / crnn::GRAY_STD);
    EXPECT_FLOAT_EQ(tensor[9], white);
    // Column 10 is the first one beyond the region. It holds the normalised value of a black pixel
    // and not a plain 0, which would stand for the mean grey.
    EXPECT_FLOAT_EQ(tensor[10], -2.3236607142857144F);
    // The third channel repeats the first, since a gray line has no colour to tell them apart.
    EXPECT_FLOAT_EQ(tensor[2 * plane + 9], white);
    EXPECT_FLOAT_EQ(tensor[3 * plane + 127], white);  // 200 columns cut to 128
}

TEST(Preparation, ColourPathScalesWithAntialiasingAndPadsWithNormalisedZeros) {
    // A one-pixel-wide white stripe in 4x-downscaled input keeps its mean, not a sampled pixel.
    cv::Mat rgb(128, 64, CV_8UC3, cv::Scalar::all(0));
    rgb.col(1).setTo(cv::Scalar::all(255));
    const cv::Mat resized = crnn::antialias_resize(rgb, 16, 32);
    double total = 0;
    for (int x = 0; x < 16; ++x) total += resized.at<cv::Vec3f>(10, x)[0];
    EXPECT_NEAR(total, 255.0 / 4, 1e-3);
    const auto tensor = crnn::preprocess_colour(rgb);
    ASSERT_EQ(tensor.size(), 3U * 32 * 128);
    // At height 32 this image is 16 columns wide, so column 127 is padding. Each channel is
    // normalised with its own mean and deviation, which is why the third channel below differs.
    EXPECT_FLOAT_EQ(tensor[127], static_cast<float>(-0.694 / 0.299));
    EXPECT_FLOAT_EQ(tensor[2 * 32 * 128 + 127], static_cast<float>(-0.693 / 0.301));
}

TEST(Recognition, WideJoinsKeptTextsAndAveragesTheirConfidence) {
    // A single run of three items whose middle one has no text. It is left out of the join
    // together with its space, so the result has no double blank.
    Loaded loaded({{"Lon", "", "12"}});
    const auto line = words_line(400, {{10, 60}, {150, 200}, {300, 350}});
    const auto result = loaded.recogniser.recognize_text_wide(line);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Lon 12");
    // All three regions went to the engine in one batch.
    EXPECT_EQ(loaded.backend->item_counts, (std::vector<int>{3}));
    EXPECT_FALSE(loaded.recogniser.recognize_text_wide(line));  // the engine fails: none
    Loaded strict({{"ab"}});
    EXPECT_FALSE(strict.recogniser.recognize_text_wide(line, 1.0));
}

TEST(Recognition, StepsInferTheFirstRegionAloneThenTheRest) {
    const auto line = words_line(400, {{10, 60}, {150, 200}, {300, 350}});
    {
        // Two scripted runs, because the first region is inferred alone and the other two follow
        // as a batch.
        Loaded loaded({{"Sword"}, {"of", "Fire"}});
        auto steps = loaded.recogniser.recognize_text_wide_iter(line);
        const auto first = steps.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text, "Sword");
        EXPECT_EQ(loaded.backend->item_counts, (std::vector<int>{1}));  // a caller may stop here
        const auto whole = steps.next();
        ASSERT_TRUE(whole);
        // The second step gives the whole line again from its start, not just the added words.
        EXPECT_EQ(whole->text, "Sword of Fire");
        EXPECT_LE(whole->confidence, first->confidence);
        // The sequence is over, and asking again costs no further engine run.
        EXPECT_FALSE(steps.next());
        EXPECT_EQ(loaded.backend->item_counts, (std::vector<int>{1, 2}));
    }
    {
        Loaded loaded({{""}, {"of", "Fire"}});  // a first region without text ends the sequence
        auto steps = loaded.recogniser.recognize_text_wide_iter(line);
        EXPECT_FALSE(steps.next());
        // A finished sequence stays finished; the second scripted run is left unused.
        EXPECT_FALSE(steps.next());
        EXPECT_EQ(loaded.backend->item_counts, (std::vector<int>{1}));
    }
    {
        Loaded loaded({{"Opalo"}});  // one region: one result
        // 100 columns fit one input, so there is no rest to infer after the first step.
        auto steps = loaded.recogniser.recognize_text_wide_iter(bgr(100, 32));
        ASSERT_TRUE(steps.next());
        EXPECT_FALSE(steps.next());
    }
}

TEST(Recognition, CoordinateRowsStripTheirLabelAndKeepSixDigits) {
    struct Case {
        const char* text;
        const char* row;
        // Empty when no digit is left after the label, which keeps an unreadable row apart from a
        // coordinate of 0.
        std::optional<long long> value;
    } cases[] = {
        {"Lon: 12345", "lon", 12345},
        {"L0N 1234567", "lon", 123456},
        {"lat:  77", "lat", 77},
        {"10n: 5", "lat", 105},
        {"Lon:", "lon", std::nullopt},
        {"1on 9", "", 19},
        // Capitals and the "1" and "|" readings of the l, on both rows.
        {"1AT 23456", "lat", 23456},
        {"LAT: 12345", "lat", 12345},
        {"|at:4", "lat", 4},
        {"LON 3", "lon", 3},
        {"|0N: 7", "lon", 7},
        {"1AT 23456", "lon", 123456},
    };
    for (const auto& c : cases) {
        // The label has to go first, since the digits of a misread one would otherwise be counted:
        // "1AT 23456" gives 23456 on "lat" but 123456 on "lon".
        EXPECT_EQ(crnn::coordinate_value(crnn::strip_coordinate_label(c.text, c.row)), c.value) << c.text;
    }
    Loaded loaded({{"Lon: 12345"}});
    // A 90 by 14 crop is about 206 columns wide at height 32, more than one input, yet a
    // coordinate row is sent as a single item.
    const auto reading = loaded.recogniser.recognize_coordinate(bgr(90, 14), "lon");
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, 12345);
    EXPECT_EQ(loaded.backend->item_counts, (std::vector<int>{1}));
}

TEST(Recognition, TextOnTheColourPathTrimsAndAppliesTheMinimum) {
    Loaded loaded({{"  Opalo  "}, {"Opalo"}});
    const auto text = loaded.recogniser.recognize_text(bgr(60, 20));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "Opalo");
    // A second run is scripted for this call, so the missing result comes from the minimum of 1.0
    // and not from an engine without answers.
    EXPECT_FALSE(loaded.recogniser.recognize_text(bgr(60, 20), 1.0));
    EXPECT_FALSE(loaded.recogniser.recognize_text(cv::Mat()));
}

// --- loading ---

struct LoadFixture {
    LoadFixture() {
        settings.models_dir = dir.path() / "models";
        settings.broken_marker = dir.path() / ".ort_broken";
        // By default the digest belongs to model_bytes, so a test breaks the match by serving or
        // storing something else.
        settings.model_sha256 = digest_of(model_bytes);
        settings.model_url = service.base_url() + "/crnn.onnx";
        // Counted before the request is made, so failed downloads count as well. The function
        // refers to the fixture, which must therefore outlive any recogniser built from these
        // settings.
        settings.fetch = [this](const std::string& url) {
            ++fetches;
            HttpsDownload request;
            request.url = url;
            // At most 1 MiB, ample for the few bytes served here.
            request.max_bytes = 1 << 20;
            const auto body = fetch_body(request);
            return ModelFetch{body.ok, body.body, body.error};
        };
        // The scripted engine is handed out whatever the file contains, so the bytes need not be a
        // real model.
        settings.open_backend = returning(backend);
    }
    // The digest is part of the name, so changing it in the settings also changes the cached file
    // looked for.
    fs::path model_path() const { return settings.models_dir / crnn_model_file_name(settings.model_sha256); }
    fs::path temporary_path() const {
        // A copy of the path, changed in place: the temporary file lies beside the model and
        // differs in its extension.
        auto path = model_path();
        return path.replace_extension(".tmp");
    }
    TempDir dir;
    testing::FakeService service;
    std::string model_bytes = "a model file";
    std::shared_ptr<ScriptedBackend> backend =
        std::make_shared<ScriptedBackend>(std::vector<std::vector<std::string>>{});
    // Atomic because fetch runs on the loading thread while the tests read the count.
    std::atomic<int> fetches{0};
    RecogniserSettings settings;
};

// Builds a new recogniser each time, so a second call can reuse only what is on disk. The
// availability query starts the loading and the wait returns its outcome.
bool load(const RecogniserSettings& settings) {
    TextRecogniser recogniser(settings);
    recogniser.is_available();
    return recogniser.wait_until_loaded();
}

TEST(Loading, DownloadsVerifiesCachesAndReusesTheModel) {
    LoadFixture f;
    testing::LogCapture logs;
    f.service.reply("GET", "/crnn.onnx", 200, f.model_bytes);
    EXPECT_TRUE(load(f.settings));
    EXPECT_EQ(f.fetches, 1);
    EXPECT_EQ(read_bytes(f.model_path()), f.model_bytes);
    // Nothing temporary may remain once the model is in its final place.
    EXPECT_FALSE(fs::exists(f.temporary_path()));
    EXPECT_TRUE(logs.contains("Model cached at"));
    EXPECT_TRUE(load(f.settings));  // the cached file
    EXPECT_EQ(f.fetches, 1);
    // The name still matches, so only a digest check on each load can notice the change.
    testing::write_file(f.model_path(), "damaged");  // a damaged cache is fetched again
    EXPECT_TRUE(load(f.settings));
    EXPECT_EQ(f.fetches, 2);
    EXPECT_TRUE(logs.contains("Model hash mismatch, re-downloading"));
    // Only the length is compared: the name has room for eight characters of the digest, not for
    // all of it.
    EXPECT_EQ(crnn_model_file_name(f.settings.model_sha256).size(),
              std::string("crnn_mobilenet_v3_large_static_8_bit-12345678.onnx").size());
}

TEST(Loading, RefusesWhatItCannotTrust) {
    {
        LoadFixture f;  // a digest mismatch deletes the temporary file
        testing::LogCapture logs;
        // The download itself succeeds with status 200; it is the content that does not match the
        // digest.
        f.service.reply("GET", "/crnn.onnx", 200, "another file");
        EXPECT_FALSE(load(f.settings));
        EXPECT_FALSE(fs::exists(f.temporary_path()));
        // Unverified bytes must not reach the final path, where the next load would look for a
        // model.
        EXPECT_FALSE(fs::exists(f.model_path()));
        EXPECT_TRUE(logs.contains("Downloaded model hash mismatch"));
    }
    {
        LoadFixture f;  // a marker means no download
        testing::write_file(f.settings.broken_marker, "x\n");
        testing::LogCapture logs;
        TextRecogniser recogniser(f.settings);
        EXPECT_FALSE(recogniser.is_available());
        // With the marker present no load succeeds, and the wait returns false and does not hang.
        EXPECT_FALSE(recogniser.wait_until_loaded());
        EXPECT_FALSE(recogniser.recognize_text(bgr(40, 32)));
        EXPECT_EQ(f.fetches, 0);
        EXPECT_TRUE(logs.contains("previously failed to load"));
        // The marker is left exactly as it was found, neither rewritten nor removed.
        EXPECT_EQ(testing::read_file(f.settings.broken_marker), "x\n");
    }
    {
        LoadFixture f;  // an HTTP error and a missing address
        testing::LogCapture logs;
        f.service.reply("GET", "/crnn.onnx", 404, "");
        EXPECT_FALSE(load(f.settings));
        EXPECT_TRUE(logs.contains("Failed to download CRNN model"));
        // The same fixture again, now without an address, so this load has nothing to request.
        f.settings.model_url.clear();
        EXPECT_FALSE(load(f.settings));
        // The two failed loads write this line once between them.
        EXPECT_EQ(logs.count("CRNN model unavailable:"), 1U);
        EXPECT_FALSE(fs::exists(f.settings.broken_marker));  // never written by this engine
    }
}

TEST(Loading, FirstCallsReturnAtOnceAndStartOneLoad) {
    LoadFixture f;
    std::mutex mutex;  // guards released
    std::condition_variable changed;
    bool released = false;
    f.service.on("GET", "/crnn.onnx", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        // The server's answer hangs here until the test releases it. The predicate covers wake-ups
        // without cause and a release that comes before the wait begins.
        changed.wait(lock, [&] { return released; });
        response.set_content(f.model_bytes, "application/octet-stream");
    });
    TextRecogniser recogniser(f.settings);
    std::vector<std::thread> callers;
    std::atomic<int> available{0};
    // Four threads ask at once, and each request could start a load of its own if the start were
    // not guarded.
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { available += recogniser.is_available() ? 1 : 0; });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(available, 0);  // the download is held: nobody waited for it
    // This runs on the thread that releases the download further down. A call that waited for the
    // model would block the test for good.
    EXPECT_FALSE(recogniser.recognize_text_wide(bgr(300, 32)));
    {
        // The flag is set under the mutex, so the change cannot slip in between the handler's
        // check and its sleep and be missed.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(recogniser.wait_until_loaded());
    EXPECT_TRUE(recogniser.is_available());
    // Four callers, a recognition and the wait together caused one download.
    EXPECT_EQ(f.fetches, 1);
}

// --- the OpenCV dnn engine over generated models ---

class GeneratedModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const std::string command =
            std::string(QUILLANE_TEST_PYTHON) + " " + QUILLANE_CRNN_MODEL_GENERATOR + " " + dir_->path().string();
        // The exit status is kept and not asserted here, so that SetUp can fail each test with a
        // clear message. The generator runs once for the suite and leaves its models and reference
        // data in the shared directory.
        generated_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test opens files that were
    // not generated.
    void SetUp() override { ASSERT_TRUE(generated_) << "the model generator failed"; }
    static fs::path file(const char* name) { return dir_->path() / name; }
    static std::vector<float> floats(const char* name) {
        const auto bytes = read_bytes(file(name));
        std::vector<float> values(bytes.size() / sizeof(float));
        // The file holds raw floats in the machine's own format. Copying the bytes avoids reading
        // a char buffer through a float pointer, and an incomplete value at the end is dropped.
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }
    static std::vector<float> run(const char* model, const std::vector<float>& input, int items) {
        std::string error;
        auto backend = open_opencv_dnn_backend(file(model), error);
        EXPECT_TRUE(backend) << error;
        // The ASSERT macros need a function without a return value, so failures return early by
        // hand. The empty result then fails the caller's comparison too.
        if (!backend) return {};
        EXPECT_EQ(backend->input_name(), "input");
        const auto out = backend->run(input, items);
        EXPECT_TRUE(out);
        if (!out) return {};
        EXPECT_EQ(out->steps, 32);
        // The 126 characters of the vocabulary and the blank.
        EXPECT_EQ(out->classes, 127);
        return out->scores;
    }
    static double max_difference(const std::vector<float>& a, const std::vector<float>& b) {
        EXPECT_EQ(a.size(), b.size());
        // Lists of different length start from 1e9, so a missing or short result can never pass as
        // a small difference. The loop covers only the length they share.
        double worst = a.size() == b.size() ? 0.0 : 1e9;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            worst = std::max(worst, std::abs(double(a[i]) - b[i]));
        return worst;
    }
    // Inline, so the statics need no definition outside the class. The directory lives from the
    // suite's set-up to its tear-down.
    static inline TempDir* dir_ = nullptr;
    static inline bool generated_ = false;
};

TEST_F(GeneratedModels, FloatModelMatchesTheNumpyReference) {
    const auto input = floats("input.bin");
    const auto scores = run("crnn_float.onnx", input, 1);
    // The same input runs through the engine and through the reference, so the limit leaves room
    // for float rounding and little else.
    EXPECT_LT(max_difference(scores, floats("reference.bin")), 1e-5);
}

TEST_F(GeneratedModels, RewrittenQuantisedModelMatchesItsFloatTwinAndRunsBatches) {
    const auto input = floats("input.bin");
    const auto twin = run("crnn_float.onnx", input, 1);
    // The float twin is the yardstick here and not the reference file, which keeps the effect of
    // the rewriting apart from that of the engine. The limit is ten times wider than for the float
    // model.
    EXPECT_LT(max_difference(run("crnn_qdq.onnx", input, 1), twin), 1e-4);
    // Two items: each is its own single run.
    std::vector<float> pair = input;
    // The items lie back to back in the input and their scores come out in the same order, so the
    // expected result is the single run written twice.
    pair.insert(pair.end(), input.begin(), input.end());
    std::vector<float> twice = twin;
    twice.insert(twice.end(), twin.begin(), twin.end());
    EXPECT_LT(max_difference(run("crnn_qdq.onnx", pair, 2), twice), 1e-4);
}

TEST_F(GeneratedModels, RecogniserRejectsAModelWithAnotherClassCount) {
    TempDir home;
    RecogniserSettings settings = cached_settings(home, read_bytes(file("crnn_100.onnx")), open_opencv_dnn_backend);
    testing::LogCapture logs;
    EXPECT_FALSE(load(settings));
    // The digest matches and the engine opens the file; it is the class count of the output that
    // has the model refused.
    EXPECT_TRUE(logs.contains("Model output classes (100) != expected (127)"));
    settings = cached_settings(home, read_bytes(file("crnn_qdq.onnx")), open_opencv_dnn_backend);
    // A model with 127 classes loads from the same home and through the same engine, so the
    // refusal above was due to the class count.
    EXPECT_TRUE(load(settings));
}

}  // namespace
}  // namespace quillane
