#pragma once
// The wiki's detail views of professions and skills, and the choice of view by page type. Every
// table row links to the other kind, so the user can walk between professions and skills.
#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"
#include "ui/widgets/wiki_detail.h"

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

// What a detail view may use besides its record; each member may be absent.
struct DetailViewServices {
    std::string quillane_base_url;
    DataClient* data_client = nullptr;
    QuillaneClient* quillane_client = nullptr;
    // The configuration of choices a view keeps (the mob view's loadout); saved on change.
    SharedConfig* config = nullptr;
    // Shows the Maps page at a location of a planet (the spawn of a mob); empty: nowhere to go.
    std::function<void(const std::string& planet, std::int64_t location_id)> open_map_location;
};

// The view of one entity for its page type, from the table of views by page type; kinds without
// a view of their own get the frame with the image, name and description.
WikiDetailView* make_detail_view(const std::string& page_type_id, const Json& item, const DetailViewServices& services,
                                 QWidget* parent = nullptr);
WikiDetailView* make_detail_view(const std::string& page_type_id, const Json& item,
                                 const std::string& quillane_base_url, DataClient* data_client,
                                 QWidget* parent = nullptr);

}  // namespace quillane
