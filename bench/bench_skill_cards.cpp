// The skills page's first render pass: two rows of skill cards (a header row and a row of five
// cards of the whole catalogue at 1000 px) created in a 1000 px scroll area; goal under 16 ms.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include "skills/skill_grid_model.h"
#include "support/skill_catalogue.h"
#include "ui/skills/card_grid.h"
#include "ui/skills/skill_cards.h"

namespace quillane {
namespace {

// Measures how long a CardGrid takes to build the cards in view from nothing. The row model is
// computed once, before timing, and the row builder looks rows up in it by index. Each pass ends
// by emptying the grid off the clock, so the next one starts without cards.
GridModel<SkillCardEntry> catalogue_grid() {
    SkillsComputeInput input;
    input.metadata = skill_metadata_from_api(test::catalogue_skills_json());
    input.professions = professions_from_api(test::catalogue_professions_json());
    for (int i = 0; i < test::CATALOGUE_SKILLS; ++i) input.values[test::catalogue_skill(i)] = 10.0 * i;
    input.thresholds = rank_thresholds_from_json(test::catalogue_ranks_json());
    input.available_width = 1000;
    return compute_skills_display(input).grid;
}

void BM_FirstRenderPass(benchmark::State& state) {
    const GridModel<SkillCardEntry> model = catalogue_grid();
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* container = new QWidget;
    // The area resizes its widget to the viewport, so this minimum keeps the container as tall as
    // the whole grid.
    container->setMinimumHeight(model.total_height + 12);
    area.setWidget(container);
    area.resize(1020, 700);
    area.show();
    std::vector<CardGrid::Row> rows;
    for (const auto& row : model.rows) rows.push_back({row.y, row.height});
    CardGrid grid(&area, container);
    for (auto _ : state) {
        // The builder holds the model by reference and relies on rows having the same order as
        // model.rows.
        grid.set_rows(rows, [&model](std::size_t index, QWidget* parent) {
            const GridRow<SkillCardEntry>& row = model.rows[index];
            if (row.header) return std::vector<QWidget*>{make_grid_header(row, parent)};
            std::vector<QWidget*> widgets;
            for (SkillCard* card : make_skill_cards(row, model.card_width, parent)) widgets.push_back(card);
            return widgets;
        });
        benchmark::DoNotOptimize(grid.render_visible());
        state.PauseTiming();
        grid.clear();
        // No event loop runs between passes, so pending deleteLater() calls are delivered by hand;
        // widgets released that way would otherwise pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstRenderPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
