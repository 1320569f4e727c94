// A stand-in game window for running the skill scanner by hand beside it (under Xvfb, say): a
// window titled like the game's that shows the synthetic SKILLS window with twelve skills.
//   skills_window_standin [--assets DIR] [--reference FILE]
// --assets writes the title template and the three template packs into DIR (as the program's
// assets folder holds them), --reference writes the matching skill reference list; the window
// then opens and stays until it is closed.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ocr/scanner/skill_reference.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/game_window.h"
#include "support/skills_window.h"
#include "support/temp_dir.h"

namespace {

const std::vector<std::string> STANDIN_SKILLS = {"Rifle",           "Handgun",   "Anatomy",   "Athletics",
                                                 "Combat Reflexes", "Dodge",     "Evade",     "Perception",
                                                 "Courage",         "Alertness", "First Aid", "Diagnosis"};
const std::vector<std::string> STANDIN_RANKS = {"Newbie", "Inept", "Green", "Beginner", "Amateur", "Skilled"};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quillane::testing::SkillsWindowPainter painter;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::filesystem::path value = argv[i + 1];
        if (std::strcmp(argv[i], "--assets") == 0) {
            painter.write_assets(value / quillane::TEMPLATE_FILE, value / "stpk", STANDIN_SKILLS, STANDIN_RANKS);
        } else if (std::strcmp(argv[i], "--reference") == 0) {
            std::vector<quillane::SkillRefRecord> skills;
            for (const auto& name : STANDIN_SKILLS)
                skills.push_back({static_cast<std::int64_t>(skills.size() + 1), name, "Combat"});
            std::filesystem::create_directories(value.parent_path());
            quillane::testing::write_file(value, quillane::skill_reference_text(skills));
        }
    }
    const auto page = quillane::testing::SkillsWindowPainter::pages_of(STANDIN_SKILLS, STANDIN_RANKS).at(0);
    cv::Mat rgb;
    cv::cvtColor(painter.frame(page, {200, 150}), rgb, cv::COLOR_BGR2RGB);
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888);
    QLabel window;
    window.setWindowTitle(QString::fromUtf8(quillane::GAME_TITLE_PREFIX) + " (64-bit) [stand-in]");
    window.setPixmap(QPixmap::fromImage(image.copy()));
    window.setFixedSize(rgb.cols, rgb.rows);
    window.move(0, 0);
    window.show();
    return QApplication::exec();
}
