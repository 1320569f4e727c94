#pragma once
// The wiki's detail views of professions and skills, and the choice of view by page type. Every
// table row links to the other kind, so the user can walk between professions and skills.
#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class DataClient;
class QuillaneClient;
class SharedConfig;

// A profession: its skill components with their weights and the skill levels that unlock it.
class ProfessionDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit ProfessionDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                                  QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

// A skill: category, visibility, extractability, health, the professions it feeds and those whose
// levels unlock it.
class SkillDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit SkillDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                             QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

// The view of one entity for its page type, from the table of views by page type; a page type
// without a view of its own gets the generic item view.
WikiDetailView* make_detail_view(const std::string& page_type_id, const Json& item, const WikiViewServices& services,
                                 QWidget* parent = nullptr);

}  // namespace quillane
