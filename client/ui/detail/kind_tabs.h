#pragma once
// The kind-specific tabs of missions, vendors, skills, professions and pets: Steps, Rewards,
// Offers, Unlocked By or Skill Unlocks, and Effects, each built from the loaded record. GUI
// thread only.
#include "ui/detail/card_builders.h"

class QWidget;

namespace quillane::card {

QWidget* build_steps_content(const CardContext& context);
QWidget* build_rewards_content(const CardContext& context);
QWidget* build_offers_content(const CardContext& context);
QWidget* build_unlocks_content(const CardContext& context);
QWidget* build_effects_content(const CardContext& context);

}  // namespace quillane::card
